/*
 * Holds appended MP3 in 64 KiB pages. Bytes lends the reader pieces of a page, and Release frees
 * whole pages behind it. Two condition variables tie the two sides together: grown_ wakes the
 * reader after an append, and released_ wakes the writer after a release. Wake lets both stop
 * waiting for good. written_ is stored under the lock but can be read without it.
 */
#include "preview/PreviewBuffer.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace zd {

bool PreviewBuffer::Append(std::span<const std::uint8_t> bytes) noexcept
{
    std::size_t done = 0;
    {
        std::unique_lock lock(mutex_);
        // Once Wake has run, woken_ stays true, so the writer stops waiting for the reader.
        released_.wait(lock, [&] { return woken_ || WritePosition() - releasedTo_ < kMaxUnsent; });
        std::size_t at = WritePosition();
        // Bytes beyond the announced capacity are dropped, so the function returns false.
        const std::size_t count = std::min(bytes.size(), capacity_ - at);
        while (done < count) {
            // This is the page index relative to the first page still held. A new page is needed
            // only when the position has just reached the end of the held pages.
            const std::size_t page = at / kPageBytes - firstPage_;
            if (page == pages_.size()) {
                try {
                    // The spare page kept by Release is used before a new one is allocated.
                    pages_.push_back(spare_ ? std::move(spare_) : std::make_unique_for_overwrite<std::byte[]>(kPageBytes));
                } catch (const std::bad_alloc&) {
                    // After a failed allocation, what was copied so far is still published, and
                    // the return is false.
                    break;
                }
            }
            // For example, position 70000 is page 1 at offset 4464, and at most 61072 bytes fit
            // there.
            const std::size_t offset = at % kPageBytes;
            const std::size_t piece = std::min(count - done, kPageBytes - offset);
            std::memcpy(pages_[page].get() + offset, bytes.data() + done, piece);
            done += piece;
            at += piece;
        }
        written_.store(at, std::memory_order_release);
    }
    if (done > 0)
        grown_.notify_all();
    return done == bytes.size();
}

std::span<const std::byte> PreviewBuffer::Bytes(std::size_t from, std::size_t to) const noexcept
{
    std::lock_guard lock(mutex_);
    to = std::min(to, WritePosition());
    // A `from` in a page that was already freed gives an empty span, never a dangling one.
    if (from >= to || from / kPageBytes < firstPage_)
        return {};
    const std::size_t offset = from % kPageBytes;
    const std::size_t count = std::min(to - from, kPageBytes - offset);
    return {pages_[from / kPageBytes - firstPage_].get() + offset, count};
}

void PreviewBuffer::Release(std::size_t position) noexcept
{
    {
        std::lock_guard lock(mutex_);
        // The position is clamped to the write position, and a position at or below the one
        // already released changes nothing.
        position = std::min(position, WritePosition());
        if (position <= releasedTo_)
            return;
        releasedTo_ = position;
        // A page the writer may still fill (the one holding the write
        // position) is never freed.
        while (!pages_.empty() && (firstPage_ + 1) * kPageBytes <= releasedTo_) {
            // Only one freed page is kept as a spare, and the others are destroyed.
            if (!spare_)
                spare_ = std::move(pages_.front());
            pages_.pop_front();
            ++firstPage_;
        }
    }
    released_.notify_all();
}

std::size_t PreviewBuffer::HeldBytes() const noexcept
{
    std::lock_guard lock(mutex_);
    // The spare page counts because its memory is still held.
    return (pages_.size() + (spare_ ? 1 : 0)) * kPageBytes;
}

bool PreviewBuffer::WaitBeyond(std::size_t position, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    grown_.wait_for(lock, timeout, [&] { return WritePosition() > position || woken_; });
    // A wake by Wake or by the time-out returns false unless bytes did arrive.
    return WritePosition() > position;
}

void PreviewBuffer::Wake() noexcept
{
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    grown_.notify_all();
    released_.notify_all();
}

} // namespace zd
