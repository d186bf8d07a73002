/*
 * Parses the console's "ADDR:PORT" setting and tests for loopback, both through inet_pton, so only
 * the four-part dotted IPv4 form passes.
 */
#include "admin/AdminEndpoint.hpp"

#include <arpa/inet.h>

#include <charconv>

namespace zd {

std::optional<AdminEndpoint> AdminEndpoint::Parse(std::string_view text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    AdminEndpoint endpoint;
    endpoint.Address = std::string(text.substr(0, colon));
    in_addr parsed{};
    if (::inet_pton(AF_INET, endpoint.Address.c_str(), &parsed) != 1)
        return std::nullopt;
    const std::string_view portText = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // Refuses an empty port, trailing text such as "80x", and values above 65535; port 0 passes.
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() || port > 65535)
        return std::nullopt;
    endpoint.Port = static_cast<std::uint16_t>(port);
    return endpoint;
}

bool IsLoopbackAddress(std::string_view address) noexcept
{
    const std::string text(address.substr(0, 15));
    in_addr parsed{};
    if (address.size() > 15 || ::inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        return false;
    return (ntohl(parsed.s_addr) >> 24) == 127;
}

} // namespace zd
