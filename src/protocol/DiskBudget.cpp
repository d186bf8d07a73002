/*
 * Measures free space with statvfs and refuses writes that would eat into a reserve, taken from an
 * environment variable or a built-in limit. The Free* functions give -1 when the space is unknown,
 * and CheckFreeSpace lets such a write pass.
 */
#include "protocol/DiskBudget.hpp"

#include "audio/NativePath.hpp"
#include "common/Error.hpp"
#include "net/Limits.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sys/statvfs.h>

namespace zd {

namespace {

std::int64_t Available(const struct statvfs& facts) noexcept
{
    // f_bavail counts the blocks free to unprivileged processes and f_frsize is their size, so the
    // product is in bytes.
    return static_cast<std::int64_t>(facts.f_bavail) * static_cast<std::int64_t>(facts.f_frsize);
}

} // namespace

std::uint64_t FreeSpaceReserve() noexcept
{
    const char* value = std::getenv("ZODAVIZI_FREE_SPACE_RESERVE");
    if (value != nullptr) {
        std::uint64_t bytes = 0;
        const char* end = value + std::strlen(value);
        const auto [last, error] = std::from_chars(value, end, bytes);
        // Only a whole unsigned decimal is taken; "12x", "" or a minus sign falls back to the
        // built-in limit.
        if (error == std::errc() && last == end && last != value)
            return bytes;
    }
    return limits::kFreeSpaceReserve;
}

std::int64_t FreeBytesOf(int fd) noexcept
{
    struct statvfs facts {};
    return ::fstatvfs(fd, &facts) == 0 ? Available(facts) : -1;
}

std::int64_t FreeBytesAt(std::string_view markedName) noexcept
{
    try {
        const auto native = NativePathOf(markedName);
        struct statvfs facts {};
        if (native && ::statvfs(native->c_str(), &facts) == 0)
            return Available(facts);
    } catch (...) {
    }
    return -1;
}

void CheckFreeSpace(std::int64_t freeBytes, std::uint64_t bytes)
{
    if (freeBytes < 0)
        return;
    const std::uint64_t reserve = FreeSpaceReserve();
    const auto free = static_cast<std::uint64_t>(freeBytes);
    // Testing free < reserve first keeps free - reserve from wrapping; with free 100, reserve 50
    // and bytes 60 this throws, since 50 < 60.
    if (free < reserve || free - reserve < bytes)
        throw FileError("EWriteError",
                        "No space left on device (the server keeps " + std::to_string(reserve) + " bytes free)");
}

} // namespace zd
