/*
 * Builds string keys from stat results. An open descriptor or an existing path gives "dev:ino"; a
 * missing path falls back to its folder's "dev:ino" plus the case-folded name, or to the folded
 * path itself.
 */
#include "audio/FileIdentity.hpp"

#include "audio/NativePath.hpp"

#include <sys/stat.h>

namespace zd {
namespace {

std::string DeviceAndInode(const struct stat& st)
{
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

} // namespace

std::string FileIdentityOf(int descriptor)
{
    struct stat st {};
    if (::fstat(descriptor, &st) != 0)
        return {};
    return DeviceAndInode(st);
}

std::string FileIdentityOf(const std::string& nativePath)
{
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) == 0)
        return DeviceAndInode(st);
    return NameIdentityOf(nativePath);
}

std::string NameIdentityOf(const std::string& nativePath)
{
    const auto slash = nativePath.find_last_of('/');
    // No slash means the current folder, and a slash at 0 means the root: "/a.mp3" gives folder
    // "/" and name "a.mp3".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : nativePath.substr(0, slash);
    const std::string name = slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
    struct stat st {};
    // The folder cannot be read, so the folded path itself has to serve as the key.
    if (::stat(folder.c_str(), &st) != 0)
        return FoldCase(nativePath);
    return DeviceAndInode(st) + "/" + FoldCase(name);
}

} // namespace zd
