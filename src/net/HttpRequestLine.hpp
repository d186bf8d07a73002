#pragma once

#include <cstddef>
#include <string_view>

namespace zd {

// The one test that tells an HTTP request (a preview) from a command line:
// the line holds " HTTP/1." in any letter case. Both the command session
// and the preview request use it, so the two never disagree.

// The position of " HTTP/1." in the line, letters compared without regard
// to case; std::string_view::npos when the line holds none. noexcept.
std::size_t HttpVersionMark(std::string_view line) noexcept;

// True when the line is an HTTP request line: it holds " HTTP/1." in any
// letter case. noexcept.
bool IsHttpRequestLine(std::string_view line) noexcept;

} // namespace zd
