#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zd {

// Where the administration console listens: an IPv4 address and a port.
struct AdminEndpoint {
    static constexpr const char* kDefaultAddress = "127.0.0.1";
    static constexpr std::uint16_t kDefaultPort = 2324;

    std::string Address = kDefaultAddress;
    std::uint16_t Port = kDefaultPort;

    // "ADDR:PORT" as `--admin` takes it; nullopt for a text that is not a
    // dotted IPv4 address, a colon and a port 0..65535. noexcept apart from
    // allocation.
    static std::optional<AdminEndpoint> Parse(std::string_view text);
};

// Whether the dotted IPv4 address lies in 127.0.0.0/8. noexcept.
bool IsLoopbackAddress(std::string_view address) noexcept;

} // namespace zd
