#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace zd {

// The PCM of one preview on its way from the decoder's thread to the
// encoder's: one ring of bytes, sized once for the stream's format. The
// decoder's thread copies each block in (the only copy of the PCM); the
// encoder's thread takes a run of it, encodes it where it lies and gives
// it back. Bounded: the writer asks for room before it writes (the decoder
// host's CanWrite), and a block that does not fit is refused.
//
// One writer and one reader. The lock guards the positions; the bytes the
// reader holds and the free bytes the writer fills never overlap. The
// waits of the decoder host run on the pipe's lock and condition, so a
// change of the host's flags is announced with Notify.
class PcmPipe {
public:
    using Clock = std::chrono::steady_clock;

    PcmPipe() = default;
    PcmPipe(const PcmPipe&) = delete;
    PcmPipe& operator=(const PcmPipe&) = delete;

    // Makes the ring hold capacity bytes, rounded up to whole frames of
    // frameBytes, and empties it; the storage is kept when it is large
    // enough. Only while the reader holds no run (the decoder announces
    // its format before the encoder reads). Throws std::bad_alloc.
    void Reset(std::size_t capacity, std::size_t frameBytes);
    // Empties the ring and wakes the waiters; a run the reader holds is
    // given back by Clear (its later Release does nothing). noexcept.
    void Clear() noexcept;

    // Any thread, also inside a WaitUntil condition.
    std::size_t Queued() const noexcept { return queued_.load(); }
    std::size_t Capacity() const noexcept { return capacity_.load(); }

    // Writer: copies the block in whole and wakes the waiters; false, and
    // nothing copied, when it does not fit. noexcept.
    bool Write(std::span<const std::byte> block) noexcept;

    // Reader: up to max queued bytes (whole frames) that lie in one piece
    // of the ring; empty when none are queued. They are the reader's (it
    // may change them in place) until Release. noexcept.
    std::span<std::byte> Acquire(std::size_t max) noexcept;
    // Reader: frees the run of the last Acquire and wakes the waiters.
    // noexcept.
    void Release() noexcept;

    // Waits until ready() holds or the deadline passes; ready runs under
    // the pipe's lock. Returns ready().
    template <typename Ready>
    bool WaitUntil(Clock::time_point deadline, Ready ready)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, deadline, ready);
    }
    // Wakes every waiter (the writer's room, the reader's data or a flag
    // the waiters test has changed). noexcept.
    void Notify() noexcept;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<std::byte[]> ring_;
    std::size_t storage_ = 0;  // bytes allocated
    std::atomic<std::size_t> capacity_{0}; // bytes in use: whole frames
    std::size_t frameBytes_ = 1;
    std::size_t head_ = 0;     // the oldest queued byte
    std::atomic<std::size_t> queued_{0};
    std::size_t held_ = 0;     // bytes of the reader's run
};

} // namespace zd
