/*
 * Builds and recognises the temporary names that replacements write beside their target, and
 * starts such a replacement from a marked name. MayReplace decides whether a target may be
 * replaced, and RemoveTempFiles deletes leftover temporaries in a folder, but only regular files
 * whose names end in the suffix.
 */
#include "audio/TempFiles.hpp"

#include "audio/FileOps.hpp"
#include "audio/NativePath.hpp"
#include "common/Error.hpp"
#include "common/MarkedText.hpp"
#include "lib/posix/UniqueDir.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace zd {

std::string TempPathOf(std::string_view target)
{
    return std::string(target) + std::string(kTempSuffix);
}

bool IsTempName(std::string_view name) noexcept
{
    // A name no longer than the suffix is not a temporary, so ".zdpart" alone gives false.
    if (name.size() <= kTempSuffix.size())
        return false;
    const std::string_view tail = name.substr(name.size() - kTempSuffix.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        // ASCII capitals are lowered by adding 32 before comparing, so "a.ZDPart" matches; all
        // other bytes compare as they are.
        const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] + 32) : tail[i];
        if (c != kTempSuffix[i])
            return false;
    }
    return true;
}

std::unique_ptr<FileReplacement> BeginReplacement(std::string_view targetName)
{
    const std::string shown = MarkedToUtf8(targetName);
    const auto native = NativePathOf(targetName);
    if (!native)
        throw FileError("EFCreateError", "Cannot create file \"" + TempPathOf(shown)
                                             + "\". The system cannot find the path specified");
    return std::make_unique<FileReplacement>(*native, FilePermissions::LikeTarget, kTempSuffix, shown);
}

bool MayReplace(const std::string& nativeTarget)
{
    struct stat target {};
    // lstat looks at the name itself, not at a link's target; a target that cannot be looked up
    // may always be replaced.
    return ::lstat(nativeTarget.c_str(), &target) != 0 || (!S_ISDIR(target.st_mode) && !HeldByOthers(nativeTarget));
}

int RemoveTempFiles(std::string_view folder)
{
    const auto native = NativePathOf(folder);
    if (!native)
        return 0;
    UniqueDir dir(::opendir(native->c_str()));
    if (!dir)
        return 0;
    // A '/' is added only when it is missing, so "/x/" and "/x" give the same base.
    const std::string base = native->back() == '/' ? *native : *native + "/";
    int removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string path = base + entry->d_name;
        struct stat st {};
        if (IsTempName(entry->d_name) && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
            && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace zd
