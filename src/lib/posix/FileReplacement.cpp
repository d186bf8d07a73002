#include "lib/posix/FileReplacement.hpp"

#include "common/Error.hpp"
#include "lib/posix/WriteAll.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zd {
namespace {

// Rounds of "open, wait for the lock, find the name still ours" before the
// open gives up; each round lost means another writer renamed or removed the
// file while this one waited.
constexpr int kOpenRounds = 100;

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool SameFile(const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the temporary file for this writer alone: an exclusive flock held
// until the file is renamed or removed, taken on the file the name still
// holds once the lock is granted. -1 with errno set on failure.
int OpenOwnTemporary(const std::string& path, mode_t mode) noexcept
{
    for (int round = 0; round < kOpenRounds; ++round) {
        // Never through a link, never blocking on a FIFO.
        UniqueFileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode));
        if (!file)
            return -1;
        struct stat opened {};
        if (::fstat(file.Get(), &opened) != 0)
            return -1;
        if (!S_ISREG(opened.st_mode)) {
            errno = EEXIST;
            return -1;
        }
        while (::flock(file.Get(), LOCK_EX) != 0)
            if (errno != EINTR)
                return -1;
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && SameFile(opened, named)) {
            if (::ftruncate(file.Get(), 0) != 0)
                return -1;
            return file.Release();
        }
        // Renamed into place or removed while this one waited: start again.
    }
    errno = EAGAIN;
    return -1;
}

} // namespace

bool SyncFolderOf(const std::string& path) noexcept
{
    try {
        const UniqueFileDescriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return folder && ::fsync(folder.Get()) == 0;
    } catch (...) {
        return false;
    }
}

FileReplacement::FileReplacement(std::string targetPath, FilePermissions permissions, std::string_view suffix,
                                 std::string shownName)
    : target_(std::move(targetPath)),
      temporary_(target_ + std::string(suffix)),
      shownTarget_(shownName.empty() ? target_ : std::move(shownName)),
      shownTemporary_(shownTarget_ + std::string(suffix)),
      permissions_(permissions)
{
    const bool ownerOnly = permissions_ == FilePermissions::OwnerOnly;
    file_.Reset(OpenOwnTemporary(temporary_, ownerOnly ? 0600 : 0666));
    if (!file_) {
        const int error = errno;
        throw FileError("EFCreateError", "Cannot create file \"" + shownTemporary_ + "\". " + std::strerror(error));
    }
    // A temporary file left by a crash keeps its bits: set them.
    if (ownerOnly && ::fchmod(file_.Get(), 0600) != 0) {
        const int error = errno;
        Fail("EFCreateError", "Cannot create file \"" + shownTemporary_ + "\". ", error);
    }
}

FileReplacement::~FileReplacement()
{
    Abandon();
}

void FileReplacement::Abandon() noexcept
{
    if (!file_)
        return;
    // Removed while the lock is held, so a writer waiting for it finds the
    // name gone and makes a fresh file.
    ::unlink(temporary_.c_str());
    file_.Close();
}

void FileReplacement::Fail(const char* className, const std::string& message, int error)
{
    Abandon();
    throw FileError(className, message + std::strerror(error));
}

void FileReplacement::Write(const void* data, std::size_t size)
{
    if (!file_)
        throw FileError("EWriteError", "Cannot write file \"" + shownTemporary_ + "\". " + std::strerror(EBADF));
    if (!WriteAll(file_.Get(), data, size)) {
        const int error = errno;
        Fail("EWriteError", "Cannot write file \"" + shownTemporary_ + "\". ", error);
    }
}

void FileReplacement::Commit()
{
    const std::string cannotWrite = "Cannot write file \"" + shownTemporary_ + "\". ";
    if (!file_)
        throw FileError("EWriteError", cannotWrite + std::strerror(EBADF));
    struct stat old {};
    if (permissions_ == FilePermissions::LikeTarget && ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // Another owner is kept only where the system allows it (root).
        [[maybe_unused]] const int owned = ::fchown(file_.Get(), old.st_uid, old.st_gid);
        if (::fchmod(file_.Get(), old.st_mode & 07777) != 0)
            Fail("EWriteError", cannotWrite, errno);
    }
    if (::fsync(file_.Get()) != 0)
        Fail("EWriteError", cannotWrite, errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        Fail("EWriteError", "Cannot rename file \"" + shownTemporary_ + "\" to \"" + shownTarget_ + "\". ", error);
    }
    // The lock goes only now: a writer that waited for it finds the name
    // gone and makes a fresh file.
    file_.Close();
    SyncFolderOf(target_);
}

void ReplaceFileContent(const std::string& targetPath, std::string_view bytes, FilePermissions permissions,
                        std::string_view suffix)
{
    FileReplacement replacement(targetPath, permissions, suffix);
    replacement.Write(bytes);
    replacement.Commit();
}

} // namespace zd
