/*
 * Lists the machine's IPv4 addresses as text and chooses one to announce by classifying each text
 * by its leading bits.
 */
#include "platform/LocalAddresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <cstdint>
#include <memory>
#include <netinet/in.h>

namespace zd {

std::vector<std::string> LocalIPv4Addresses()
{
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    // Frees the list on every path out, including a throw from emplace_back.
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr)
            addresses.emplace_back(text);
    }
    return addresses;
}

namespace {

enum class AddressKind { Unusable, Private, Other };

AddressKind KindOf(const std::string& text) noexcept
{
    in_addr address{};
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1)
        return AddressKind::Unusable;
    const std::uint32_t a = ntohl(address.s_addr);
    const auto in = [a](std::uint32_t network, int bits) { return (a >> (32 - bits)) == (network >> (32 - bits)); };
    if (a == 0 || in(0x7F000000, 8) || in(0xA9FE0000, 16))
        return AddressKind::Unusable; // unspecified, loopback, link-local
    if (in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16))
        return AddressKind::Private;
    return AddressKind::Other;
}

} // namespace

std::string ChooseLocalAddress(const std::vector<std::string>& addresses)
{
    const std::string* other = nullptr;
    for (const std::string& address : addresses) {
        const AddressKind kind = KindOf(address);
        if (kind == AddressKind::Private)
            return address;
        if (kind == AddressKind::Other && other == nullptr)
            other = &address;
    }
    // Returns a copy of the first address that is neither private nor unusable, or "" when there
    // is none.
    return other != nullptr ? *other : std::string();
}

} // namespace zd
