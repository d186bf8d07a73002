#pragma once

#include <string>
#include <vector>

namespace zd {

// The machine's local IPv4 addresses in dotted decimal, in the order the
// system gives them (getifaddrs). Empty when they cannot be read. noexcept
// apart from allocation.
std::vector<std::string> LocalIPv4Addresses();

// The address to announce to the router and in About: loopback
// (127.0.0.0/8), link-local (169.254.0.0/16), the unspecified address and
// texts that are no IPv4 address are never chosen; of the others, the first
// in a private range (10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16), else the
// first; "" when none is left. noexcept apart from allocation.
std::string ChooseLocalAddress(const std::vector<std::string>& addresses);

} // namespace zd
