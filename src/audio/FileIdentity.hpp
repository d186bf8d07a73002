#pragma once

#include <string>

namespace zd {

// What tells files apart whatever name reaches them (two drive letters, a
// linked folder, another letter case): the device and inode of the file
// ("dev:ino"), or, for a file that does not exist yet, those of its folder
// plus its case-folded name ("dev:ino/name"). The keys of the process's
// one-user-at-a-time locks.

// The identity of an open file; "" when the descriptor cannot tell. noexcept
// apart from allocation.
std::string FileIdentityOf(int descriptor);

// The identity of the file a native path names when it exists, otherwise
// NameIdentityOf(nativePath). Never throws apart from allocation.
std::string FileIdentityOf(const std::string& nativePath);

// The identity of the name itself: its folder's identity plus the
// case-folded name, whether or not the file exists. For work that replaces
// a file by rename, which gives the name a new file (and inode) while the
// work still runs. The path itself (case-folded) when the folder cannot be
// read. Never throws apart from allocation.
std::string NameIdentityOf(const std::string& nativePath);

} // namespace zd
