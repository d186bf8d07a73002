#pragma once

#include "lib/posix/UniqueFileDescriptor.hpp"

extern "C" {
#include <libavformat/avio.h>
}

#include <cstdint>
#include <memory>

namespace zd {

// The byte input of a demuxer that reads one open file descriptor: the
// decoder reads exactly the file that was opened (and checked) before, and
// no name is looked up again. Reads at its own position with pread, seeks
// within the file's size. Not copyable or movable (the library holds a
// pointer to it); owns the descriptor and the library's context.
class DescriptorInput {
public:
    // Takes the descriptor. Throws FfmpegError when the library's context
    // cannot be allocated.
    explicit DescriptorInput(UniqueFileDescriptor file);
    ~DescriptorInput();
    DescriptorInput(const DescriptorInput&) = delete;
    DescriptorInput& operator=(const DescriptorInput&) = delete;

    // The context to put into AVFormatContext::pb (with
    // AVFMT_FLAG_CUSTOM_IO); valid while this object lives.
    AVIOContext* Context() const noexcept { return context_; }

private:
    static int Read(void* opaque, std::uint8_t* buffer, int size) noexcept;
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) noexcept;

    UniqueFileDescriptor file_;
    std::int64_t position_ = 0;
    AVIOContext* context_ = nullptr;
};

} // namespace zd
