#pragma once

#include <dirent.h>

#include <memory>

namespace zd {

// The one owner of a directory stream (opendir): closed when it goes.
struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

} // namespace zd
