#pragma once

#include <cstdint>

namespace zd {

// Makes sure that the bytes from `offset` to `offset + length` of the open
// file have their disk space, without changing the file's size or content,
// so that writing them later cannot fail for want of space (fallocate,
// keeping the size). Where the file system cannot reserve space, the free
// space it reports must hold what lies beyond the file's end. Throws
// FileError("EWriteError") with the system's reason ("No space left on
// device") when the space is not there, or when the file cannot be asked.
void ReserveFileSpace(int fd, std::int64_t offset, std::int64_t length);

} // namespace zd
