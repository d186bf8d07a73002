#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zd {

// Whether a file can be made, written, synced and removed in the folder
// (native, ending in "/"): a small temporary file ".zdhealth-XXXXXX" that is
// removed at once. Never throws apart from allocation.
bool FolderWritable(const std::string& folder);

// The bytes free for the server's account on the folder's file system, or
// nullopt when it cannot be asked. noexcept.
std::optional<std::uint64_t> FreeBytes(const std::string& folder) noexcept;

} // namespace zd
