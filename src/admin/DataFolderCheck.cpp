/*
 * Probes the data folder for /health. FolderWritable creates, writes, syncs and removes a file;
 * FreeBytes asks statvfs.
 */
#include "admin/DataFolderCheck.hpp"

#include "lib/posix/UniqueFileDescriptor.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zd {

bool FolderWritable(const std::string& folder)
{
    std::string name = folder + ".zdhealth-XXXXXX";
    // mkostemp rewrites XXXXXX in place, so it needs a writable NUL-terminated buffer.
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    UniqueFileDescriptor file(::mkostemp(path.data(), O_CLOEXEC));
    if (!file)
        return false;
    const char byte = '1';
    const bool ok = ::write(file.Get(), &byte, 1) == 1 && ::fsync(file.Get()) == 0;
    // Close and unlink run even after a failed write.
    const bool closed = file.Close();
    const bool removed = ::unlink(path.data()) == 0;
    return ok && closed && removed;
}

std::optional<std::uint64_t> FreeBytes(const std::string& folder) noexcept
{
    struct statvfs facts {};
    if (::statvfs(folder.c_str(), &facts) != 0)
        return std::nullopt;
    // Available blocks times fragment size; 1000 blocks of 4096 bytes give 4096000.
    return static_cast<std::uint64_t>(facts.f_bavail) * facts.f_frsize;
}

} // namespace zd
