#pragma once

#include <string_view>

namespace zd {

// True when some IPv4 address in dotted decimal would pass IpMatches with
// this "Restrict to IP" pattern: a whole address ("127.0.0.1"), or the start
// of one followed by "*" ("127.0.0.*", "127.*", "127.0.0.1*"). A network in
// another notation ("127.0.0.0/8") or a name never matches. Empty: true
// (no restriction). noexcept.
bool IpPatternCanMatch(std::string_view pattern) noexcept;

} // namespace zd
