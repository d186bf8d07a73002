#include "platform/InstanceLock.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zd {

std::string InstallationId(std::string_view rootFolder)
{
    // FNV-1a, 64 bits: stable across runs and builds.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : rootFolder) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

InstanceLock::InstanceLock(std::string_view lockFile) : path_(lockFile)
{
    // Readable by every user of the installation: another user's copy must
    // be able to open it to find it locked.
    // The holder writes its process id into the file, for the message of a
    // second start, through a descriptor of its own that it closes at once:
    // the lock is held on a read-only one, so no write stays open in the data
    // folder (an operator can still remount it read-only). A user who may not
    // write the file still takes the lock.
    UniqueFileDescriptor file(::open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!file) {
        openError_ = std::strerror(errno);
        return;
    }
    if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
        heldByOther_ = errno == EWOULDBLOCK;
        if (!heldByOther_)
            openError_ = std::strerror(errno);
        return;
    }
    if (const UniqueFileDescriptor writer(::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW)); writer) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(writer.Get(), 0) == 0)
            (void)!::pwrite(writer.Get(), pid.data(), pid.size(), 0);
    }
    file_ = std::move(file);
}

long InstanceLock::HolderProcessId(const std::string& lockFile) noexcept
{
    const UniqueFileDescriptor file(::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    char text[32] = {};
    if (!file || ::pread(file.Get(), text, sizeof text - 1, 0) <= 0)
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return end != text && pid > 0 ? pid : 0;
}

} // namespace zd
