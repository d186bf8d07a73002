#pragma once

#include "lib/posix/UniqueFileDescriptor.hpp"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zd {

// Syncs the folder that holds the file (a native path), so that a rename
// into it or a removal from it survives a power loss. False when the folder
// cannot be opened or synced. noexcept.
bool SyncFolderOf(const std::string& path) noexcept;

// The permission bits a replacement gets.
enum class FilePermissions {
    LikeTarget, // those of the file it replaces (and its owner where allowed);
                // 0666 less the umask when there is none
    OwnerOnly,  // 0600, whatever the replaced file had
};

inline constexpr std::string_view kReplacementSuffix = ".tmp";

// Replaces a file as a whole, so that a reader, a kill, a power loss or a
// full disk finds either the previous file or the complete new one, never a
// mix. The new content goes to a temporary file beside the target; Commit
// syncs it, renames it over the target and syncs the folder. Every failure
// removes the temporary file, and so does dropping the object before Commit.
//
// Two replacements of one target (in any processes) take turns: the second
// waits in its constructor until the first has committed or given up. A
// temporary file that a crash left behind is taken over by the next
// replacement of its target.
//
// Errors are FileError: "EFCreateError" for the temporary file that cannot
// be made, "EWriteError" for the rest, each with the system's reason. Not
// copyable; one thread at a time.
class FileReplacement {
public:
    // Opens the temporary file, emptied: the target's path (native) with the
    // suffix appended. Error messages show the target as `shownName` ("" =
    // its path) and the temporary file as that name with the suffix. Throws
    // FileError("EFCreateError") when it cannot be made, or when that name
    // holds a link, a folder or another non-regular file.
    explicit FileReplacement(std::string targetPath, FilePermissions permissions = FilePermissions::LikeTarget,
                             std::string_view suffix = kReplacementSuffix, std::string shownName = {});
    // Removes the temporary file unless Commit succeeded. noexcept.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Appends the bytes. Throws FileError("EWriteError"), after which the
    // temporary file is gone and only the destructor remains to be called.
    void Write(const void* data, std::size_t size);
    void Write(std::span<const std::byte> data) { Write(data.data(), data.size()); }
    void Write(std::string_view text) { Write(text.data(), text.size()); }

    // Syncs the temporary file, renames it over the target and syncs the
    // folder (a folder that refuses the sync is no error: the new file is in
    // place). Throws FileError("EWriteError") when the file cannot be synced
    // or renamed; the target is then as it was and the temporary file gone.
    void Commit();

    // Removes the temporary file now; the target stays as it was. noexcept.
    void Abandon() noexcept;

    const std::string& TargetPath() const noexcept { return target_; }
    const std::string& TemporaryPath() const noexcept { return temporary_; }

private:
    // Removes the temporary file and throws FileError(className) with the
    // message and the system's reason.
    [[noreturn]] void Fail(const char* className, const std::string& message, int error);

    std::string target_;
    std::string temporary_;
    std::string shownTarget_;
    std::string shownTemporary_;
    FilePermissions permissions_;
    UniqueFileDescriptor file_;
};

// Replaces the target's content by the bytes through a FileReplacement.
// Throws as FileReplacement.
void ReplaceFileContent(const std::string& targetPath, std::string_view bytes,
                        FilePermissions permissions = FilePermissions::LikeTarget,
                        std::string_view suffix = kReplacementSuffix);

} // namespace zd
