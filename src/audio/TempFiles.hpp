#pragma once

#include "lib/posix/FileReplacement.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace zd {

// Files written under a temporary name beside their target and renamed
// over it only when complete, so a crash or a failure at any point leaves
// the previous file as it was. The temporary name is the target's name with
// ".zdpart" appended.

inline constexpr std::string_view kTempSuffix = ".zdpart";

// The temporary name of a target (Windows-form or native). Never throws
// apart from allocation.
std::string TempPathOf(std::string_view target);

// True when a file name has the temporary suffix (any letter case). noexcept.
bool IsTempName(std::string_view name) noexcept;

// A replacement of the target (the file layer's names) through its temporary
// name beside it, errors naming both as given. Throws FileError
// ("EFCreateError") when the name names no file or the temporary file cannot
// be made.
std::unique_ptr<FileReplacement> BeginReplacement(std::string_view targetName);

// False when the target (a native path) is a folder or another handle holds
// a lock on it (it is in use: Windows refuses to replace it then). Never
// throws apart from allocation.
bool MayReplace(const std::string& nativeTarget);

// Removes the temporary files a crash left in the folder (Windows-form or
// native); returns how many went. Never throws apart from allocation.
int RemoveTempFiles(std::string_view folder);

} // namespace zd
