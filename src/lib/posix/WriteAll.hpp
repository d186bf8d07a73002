#pragma once

#include <cstddef>
#include <sys/types.h>

namespace zd {

// Writes every byte to the descriptor, resuming after short writes and
// interrupted calls. False, with errno set, on the first error (a write that
// takes nothing counts as EIO); some of the bytes may then be written.
// noexcept.
bool WriteAll(int fd, const void* data, std::size_t size) noexcept;

// The same at a file offset (pwrite), leaving the descriptor's own offset
// alone. noexcept.
bool WriteAllAt(int fd, const void* data, std::size_t size, off_t offset) noexcept;

} // namespace zd
