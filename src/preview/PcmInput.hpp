#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace zd {

// The source the MP3 encoder pulls 16-bit PCM from (the decoder of a
// preview). Init, GetData, Acquire and Release run on the encoder's thread.
class PcmInput {
public:
    virtual ~PcmInput() = default;

    // Opens the source; true when PCM can be read. Calling it again while
    // open returns true.
    virtual bool Init() = 0;
    // The next PCM bytes (whole sample frames), at most out.size(); 0 at the
    // end of the stream. Blocks while the source is behind.
    virtual std::size_t GetData(std::span<std::byte> out) = 0;
    // Closes the source. noexcept.
    virtual void Flush() noexcept = 0;

    // The next PCM bytes where they lie, as GetData would deliver them (at
    // most max, empty at the end); the caller may change them in place and
    // hands them back with Release before the next Acquire. A source that
    // holds its PCM in a buffer of its own overrides both to spare the copy;
    // this one reads them with GetData into a block of its own. Throws what
    // GetData throws.
    virtual std::span<std::byte> Acquire(std::size_t max)
    {
        block_.resize(max);
        return std::span<std::byte>(block_).first(GetData(block_));
    }
    // Hands back the bytes of the last Acquire. noexcept.
    virtual void Release() noexcept {}

    virtual int SampleRate() const noexcept = 0;
    virtual int Channels() const noexcept = 0;
    virtual int BitsPerSample() const noexcept = 0;

private:
    std::vector<std::byte> block_;
};

} // namespace zd
