/*
 * The bounded ring that carries one preview's PCM from one writer to one reader. Reset sizes it
 * and Write copies blocks in at the tail. Acquire lends the reader an unwrapped run at the head,
 * and Release gives that run back. Every change of head_, queued_ or held_ is made under mutex_
 * and followed by notify_all on changed_, so WaitUntil callers test their conditions again.
 */
#include "preview/PcmPipe.hpp"

#include <algorithm>
#include <cstring>

namespace zd {

void PcmPipe::Reset(std::size_t capacity, std::size_t frameBytes)
{
    // Capacity is rounded up to whole frames and kept at one frame or more: 1001 bytes with 4-byte
    // frames gives 251 frames, 1004 bytes, and a capacity of 0 gives 4 bytes.
    frameBytes = std::max<std::size_t>(frameBytes, 1);
    capacity = std::max<std::size_t>((capacity + frameBytes - 1) / frameBytes, 1) * frameBytes;
    // The ring is allocated before the lock is taken, so a std::bad_alloc leaves the pipe as it
    // was.
    std::unique_ptr<std::byte[]> ring;
    if (capacity > storage_)
        ring = std::make_unique_for_overwrite<std::byte[]>(capacity);
    {
        std::lock_guard lock(mutex_);
        if (ring) {
            ring_ = std::move(ring);
            storage_ = capacity;
        }
        capacity_ = capacity;
        frameBytes_ = frameBytes;
        head_ = 0;
        held_ = 0;
        queued_ = 0;
    }
    changed_.notify_all();
}

void PcmPipe::Clear() noexcept
{
    {
        std::lock_guard lock(mutex_);
        head_ = 0;
        held_ = 0;
        queued_ = 0;
    }
    changed_.notify_all();
}

bool PcmPipe::Write(std::span<const std::byte> block) noexcept
{
    {
        std::lock_guard lock(mutex_);
        const std::size_t queued = queued_.load();
        // queued_ never exceeds capacity_, so this subtraction cannot wrap.
        if (block.size() > capacity_ - queued)
            return false;
        const std::size_t capacity = capacity_.load();
        // The modulo uses at least 1, so a pipe that was never Reset cannot divide by zero.
        const std::size_t tail = (head_ + queued) % std::max<std::size_t>(capacity, 1);
        // Past the ring's end the block wraps to offset 0: with capacity 1000 and tail 950, an
        // 80-byte block puts 50 bytes at 950 and 30 at 0.
        const std::size_t first = std::min(block.size(), capacity - tail);
        std::memcpy(ring_.get() + tail, block.data(), first);
        std::memcpy(ring_.get(), block.data() + first, block.size() - first);
        queued_ = queued + block.size();
    }
    changed_.notify_all();
    return true;
}

std::span<std::byte> PcmPipe::Acquire(std::size_t max) noexcept
{
    std::lock_guard lock(mutex_);
    // The run stops at the ring's end and never wraps: with head 996, capacity 1000 and 20 queued,
    // the run is 4 bytes, and the next Acquire after Release starts at 0.
    std::size_t count = std::min({max, queued_.load(), capacity_.load() - head_});
    // Fewer queued bytes than one frame give an empty run, and the held_ of 0 makes the following
    // Release do nothing.
    count -= count % frameBytes_;
    held_ = count;
    return {ring_.get() + head_, count};
}

void PcmPipe::Release() noexcept
{
    {
        std::lock_guard lock(mutex_);
        if (held_ == 0)
            return;
        // When the run reaches the ring's end, the head wraps to 0.
        head_ = (head_ + held_) % capacity_.load();
        queued_ -= held_;
        held_ = 0;
    }
    changed_.notify_all();
}

void PcmPipe::Notify() noexcept
{
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

} // namespace zd
