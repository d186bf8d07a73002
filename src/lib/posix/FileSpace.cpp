/*
 * Reserves disk space for a byte range of an open file. Where fallocate is not supported, it
 * checks the reported free space instead.
 */
#include "lib/posix/FileSpace.hpp"

#include "common/Error.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zd {
namespace {

[[noreturn]] void ThrowSpaceError(int error)
{
    throw FileError("EWriteError", std::string("Stream write error: ") + std::strerror(error));
}

} // namespace

void ReserveFileSpace(int fd, std::int64_t offset, std::int64_t length)
{
    if (length <= 0)
        return;
    int result = 0;
    do
        result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length));
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return;
    // Any error other than "not supported" means the space cannot be had.
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        ThrowSpaceError(errno);
    // No reservation here: judge by the free space the file system reports.
    struct stat st {};
    struct statvfs space {};
    if (::fstat(fd, &st) != 0 || ::fstatvfs(fd, &space) != 0)
        ThrowSpaceError(errno);
    const std::int64_t growth = offset + length - static_cast<std::int64_t>(st.st_size);
    const auto unit = static_cast<std::int64_t>(space.f_frsize != 0 ? space.f_frsize : space.f_bsize);
    // One allocation unit must be left to spare. Example: size 1000, offset 800 and length 500
    // give a growth of 300, so with 4096-byte units at least 4396 free bytes are needed.
    if (growth > 0 && static_cast<std::int64_t>(space.f_bavail) * unit < growth + unit)
        ThrowSpaceError(ENOSPC);
}

} // namespace zd
