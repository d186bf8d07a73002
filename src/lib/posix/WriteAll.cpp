/*
 * Writes a whole buffer through one loop shared by a sequential and a positioned variant. Each
 * call gets the count already done, so pwrite can add it to its offset.
 */
#include "lib/posix/WriteAll.hpp"

#include <cerrno>
#include <unistd.h>

namespace zd {
namespace {

template <class Call>
bool WriteAllWith(const void* data, std::size_t size, Call call) noexcept
{
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = call(bytes + done, size - done, done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing would loop forever, so it is reported as EIO.
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool WriteAll(int fd, const void* data, std::size_t size) noexcept
{
    return WriteAllWith(data, size, [fd](const char* from, std::size_t count, std::size_t) {
        return ::write(fd, from, count);
    });
}

bool WriteAllAt(int fd, const void* data, std::size_t size, off_t offset) noexcept
{
    return WriteAllWith(data, size, [fd, offset](const char* from, std::size_t count, std::size_t done) {
        // Example: at offset 100 with 40 bytes done, the next pwrite starts at 140.
        return ::pwrite(fd, from, count, offset + static_cast<off_t>(done));
    });
}

} // namespace zd
