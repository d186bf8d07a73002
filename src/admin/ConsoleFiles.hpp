#pragma once

// The console's files in the data folder: the /metrics token and the
// console's address.

#include <string>

namespace zd {

inline constexpr const char* kMetricsTokenFileName = "admin-metrics.token";
// The console's address while it listens ("ADDR:PORT" and a line end), so
// the operator's tools find the running server's console.
inline constexpr const char* kAdminAddressFileName = "admin-address";

// The bearer token that /metrics accepts without a session: the first line
// of "admin-metrics.token" in the data folder (native, ending in "/"). When
// the file is missing a new token (64 hexadecimal digits) is written there,
// readable by the server's account only. "" when it can neither be read
// nor made. Never throws apart from allocation.
std::string ReadOrMakeMetricsToken(const std::string& dataFolder);

// Writes "admin-address" in the data folder (through a temporary file
// renamed into place); false when it cannot be written. Never throws apart
// from allocation.
bool WriteAdminAddress(const std::string& dataFolder, const std::string& address);

} // namespace zd
