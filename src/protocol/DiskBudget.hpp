#pragma once

#include <cstdint>
#include <string_view>

namespace zd {

// The free space an upload or a playlist save must leave on its file
// system, so a client can never fill the disk the scheduler and the playout
// system write to.

// The reserve in bytes: limits::kFreeSpaceReserve, or the number in the
// environment variable ZODAVIZI_FREE_SPACE_RESERVE when it holds one.
// noexcept.
std::uint64_t FreeSpaceReserve() noexcept;

// Bytes free to this process on the file system of the open descriptor, or
// of the file or folder of that marked name; -1 when unknown.
// noexcept.
std::int64_t FreeBytesOf(int fd) noexcept;
std::int64_t FreeBytesAt(std::string_view markedName) noexcept;

// Throws FileError ("EWriteError") when writing `bytes` where `freeBytes`
// are free would leave less than the reserve. An unknown free space (-1)
// passes: the write itself then reports a full disk.
void CheckFreeSpace(std::int64_t freeBytes, std::uint64_t bytes);

} // namespace zd
