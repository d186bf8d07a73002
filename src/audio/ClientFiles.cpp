/*
 * Binds the pure ClientFileRule to the live drive map and file system. CurrentClientFileRule
 * rebuilds the rule on every call from the mapped drives, the operator's root drives and the data
 * folder, so a changed map counts at once. ClientRealPath resolves a client's name to a real
 * regular file and asks the rule. OpenClientFile then opens that path in steps that check the rule
 * again on what the handle actually holds, reading the path back through RealPathOfDescriptor.
 */
#include "audio/ClientFiles.hpp"

#include "audio/NativePath.hpp"
#include "common/MarkedText.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace zd {

namespace {

struct FreeDeleter {
    // realpath with a null buffer returns memory from malloc, so it must be released with free.
    void operator()(char* p) const noexcept { std::free(p); }
};

// The real path of an existing native path; nullopt when it cannot be
// resolved.
std::optional<std::string> RealPathOf(const std::string& native)
{
    const std::unique_ptr<char, FreeDeleter> real(::realpath(native.c_str(), nullptr));
    if (!real)
        return std::nullopt;
    return std::string(real.get());
}

// The drive letter of a client's name ("C:\..." or "C:/..."), or '\0'.
char ClientNameDrive(std::string_view markedName)
{
    const std::string name = MarkedToUtf8(markedName);
    // Looks for an ASCII letter, a colon and a separator in the UTF-8 text; "C:x" and
    // "\\server\share" both give '\0'.
    const bool letter = name.size() >= 3 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
    return letter && name[1] == ':' && (name[2] == '\\' || name[2] == '/') ? name[0] : '\0';
}

bool SameFile(const struct stat& a, const struct stat& b) noexcept
{
    // The same device and inode mean the same file, whatever name reached it.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string DescriptorLink(int descriptor)
{
    // Opening this link reopens the very file the descriptor holds. readlink on it gives the
    // kernel's current path for that file.
    return "/proc/self/fd/" + std::to_string(descriptor);
}

} // namespace

ClientFileRule CurrentClientFileRule()
{
    std::vector<ClientFileRule::Drive> drives;
    for (const MappedDrive& drive : MappedDrives())
        if (auto real = RealPathOf(drive.Entry))
            drives.push_back({drive.Letter, std::move(*real)});
    std::string dataFolder;
    if (const std::string root = InstallationRoot(); !root.empty()) {
        // Avoids "//Data" when the installation root is "/".
        const std::string lexical = (root == "/" ? std::string() : root) + "/Data";
        // Falls back to the lexical path when no native or real path can be had, so the
        // data-folder check still has a folder to compare.
        dataFolder = RealPathOf(NativePathOf(lexical).value_or(lexical)).value_or(lexical);
    }
    return ClientFileRule(std::move(drives), RootDrivesNamedByOperator(), std::move(dataFolder));
}

bool IsClientFileName(std::string_view markedName)
{
    const char letter = ClientNameDrive(markedName);
    // The cheap shape test runs first, so no rule is built for names that are not in drive form.
    return letter != '\0' && CurrentClientFileRule().ReachesDrive(letter);
}

std::optional<std::string> ClientRealPath(std::string_view markedName, FileReach reach)
{
    const char letter = ClientNameDrive(markedName);
    if (letter == '\0')
        return std::nullopt;
    const ClientFileRule rule = CurrentClientFileRule();
    if (!rule.ReachesDrive(letter))
        return std::nullopt;
    const auto native = NativePathOf(markedName);
    if (!native)
        return std::nullopt;
    auto real = RealPathOf(*native);
    struct stat st {};
    // The path is already real, so stat follows no link here. Folders, devices and FIFOs are
    // refused before the rule is asked.
    if (!real || ::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !rule.Allows(*real, reach))
        return std::nullopt;
    return real;
}

std::optional<std::string> RealPathOfDescriptor(int descriptor)
{
    // One byte beyond PATH_MAX. A length reaching size()-1 may be truncated, so it is refused
    // below.
    std::array<char, PATH_MAX + 1> buffer{};
    const ssize_t length = ::readlink(DescriptorLink(descriptor).c_str(), buffer.data(), buffer.size() - 1);
    // A link text not starting with '/' is a kernel pseudo-name (a pipe or socket), not a path.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size() - 1 || buffer[0] != '/')
        return std::nullopt;
    std::string path(buffer.data(), static_cast<std::size_t>(length));
    // The text is only a name: it must still name this very file (not a
    // removed one, " (deleted)", nor one moved since).
    struct stat held {};
    struct stat named {};
    // lstat is used so that a link now standing at that name is not followed; its own inode
    // differs from the held file's.
    if (::fstat(descriptor, &held) != 0 || ::lstat(path.c_str(), &named) != 0 || !SameFile(held, named))
        return std::nullopt;
    return path;
}

UniqueFileDescriptor OpenClientFile(const std::string& realPath, int flags, FileReach reach)
{
    // O_PATH reads no data, so no device or FIFO is really opened yet. O_NOFOLLOW makes a final
    // link fail with ELOOP instead of being followed.
    const UniqueFileDescriptor where(::open(realPath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!where) {
        if (errno == ELOOP)
            errno = ENOENT; // a link where a real path had a file: changed meanwhile
        return {};
    }
    struct stat found {};
    if (::fstat(where.Get(), &found) != 0 || !S_ISREG(found.st_mode)) {
        // EISDIR lets callers tell a folder apart from a missing file.
        errno = S_ISDIR(found.st_mode) ? EISDIR : ENOENT;
        return {};
    }
    const auto held = RealPathOfDescriptor(where.Get());
    // The rule judges the path read back from the handle, not the path passed in. A folder swapped
    // for a link after ClientRealPath is therefore judged where it now leads.
    if (!held || !CurrentClientFileRule().Allows(*held, reach)) {
        errno = ENOENT;
        return {};
    }
    // Creation, truncation and path-shape flags are stripped. The handle already fixes which file
    // is opened, and the reopen must never create or empty one.
    const int access = flags & ~(O_CREAT | O_EXCL | O_TRUNC | O_NOFOLLOW | O_DIRECTORY | O_PATH);
    UniqueFileDescriptor file(::open(DescriptorLink(where.Get()).c_str(), access | O_CLOEXEC | O_NOCTTY));
    if (!file)
        return {};
    struct stat opened {};
    // The final comparison ties the readable descriptor to the inode that the earlier checks
    // approved.
    if (::fstat(file.Get(), &opened) != 0 || !SameFile(found, opened)) {
        errno = ENOENT;
        return {};
    }
    return file;
}

} // namespace zd
