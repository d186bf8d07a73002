/*
 * Serves a demuxer's reads and seeks from one owned descriptor. The constructor gives the library
 * a buffer and two callbacks, with this object as their opaque pointer. Read fills the buffer by
 * pread at position_, and Seek only moves position_ or reports the size.
 */
#include "lib/ffmpeg/DescriptorInput.hpp"

#include "lib/ffmpeg/FfmpegOwners.hpp"

extern "C" {
#include <libavutil/mem.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zd {

namespace {

constexpr int kBufferBytes = 64 * 1024;

} // namespace

DescriptorInput::DescriptorInput(UniqueFileDescriptor file) : file_(std::move(file))
{
    // The buffer comes from av_malloc because the context takes it over and may free or swap it.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (buffer == nullptr)
        throw FfmpegError("Cannot allocate the input buffer");
    // A write flag of 0 and no write callback make the input read-only.
    context_ = avio_alloc_context(buffer, kBufferBytes, 0, this, &DescriptorInput::Read, nullptr, &DescriptorInput::Seek);
    if (context_ == nullptr) {
        av_free(buffer);
        throw FfmpegError("Cannot allocate the input");
    }
}

DescriptorInput::~DescriptorInput()
{
    // The library may have replaced the buffer: free the one it holds now.
    av_freep(&context_->buffer);
    avio_context_free(&context_);
}

int DescriptorInput::Read(void* opaque, std::uint8_t* buffer, int size) noexcept
{
    auto& self = *static_cast<DescriptorInput*>(opaque);
    for (;;) {
        // pread at the tracked position, so the descriptor's own offset plays no part.
        const ssize_t n = ::pread(self.file_.Get(), buffer, static_cast<std::size_t>(size), static_cast<off_t>(self.position_));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return AVERROR(errno);
        // A zero-byte read is the end of the file, which the library expects as AVERROR_EOF rather
        // than 0.
        if (n == 0)
            return AVERROR_EOF;
        self.position_ += n;
        return static_cast<int>(n);
    }
}

std::int64_t DescriptorInput::Seek(void* opaque, std::int64_t offset, int whence) noexcept
{
    auto& self = *static_cast<DescriptorInput*>(opaque);
    struct stat st {};
    const auto size = [&]() -> std::int64_t {
        return ::fstat(self.file_.Get(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    };
    std::int64_t target = 0;
    // AVSEEK_FORCE is masked off. AVSEEK_SIZE returns the size without moving the position.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: {
        const std::int64_t end = size();
        return end >= 0 ? end : AVERROR(errno);
    }
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = self.position_ + offset; break;
    case SEEK_END: {
        const std::int64_t end = size();
        if (end < 0)
            return AVERROR(errno);
        target = end + offset;
        break;
    }
    default: return AVERROR(EINVAL);
    }
    // A target past the end is accepted, and reads there return AVERROR_EOF. Example: with a size
    // of 1000, SEEK_END with offset -200 gives 800.
    if (target < 0)
        return AVERROR(EINVAL);
    self.position_ = target;
    return target;
}

} // namespace zd
