#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>

namespace zd {

// The MP3 bytes of one preview stream: one writer (the encoder) appends,
// one reader (the sender) writes out what lies below the write position and
// then releases it. The bytes are held in fixed pages: an appended byte
// never moves, a page is allocated when the writer reaches it and freed
// once the reader has released all of it. The writer waits while
// kMaxUnsent bytes are appended but not released, so a stream holds at
// most kMaxHeldBytes of MP3 whatever length it announced; the announced
// length only caps what is appended (Capacity).
class PreviewBuffer {
public:
    static constexpr std::size_t kPageBytes = 64 * 1024;
    // MP3 appended ahead of the reader before the writer waits: over a
    // minute at the highest preview rate, far more than a player holds.
    static constexpr std::size_t kMaxUnsent = 1024 * 1024;
    // The most page memory a stream holds: the unsent bytes (kMaxUnsent and
    // the last append), the partly sent first page, the partly filled last
    // page and one spare page.
    static constexpr std::size_t kMaxHeldBytes = kMaxUnsent + 3 * kPageBytes;

    // capacity: the most bytes ever appended. Allocates nothing. noexcept.
    explicit PreviewBuffer(std::size_t capacity) noexcept : capacity_(capacity) {}
    PreviewBuffer(const PreviewBuffer&) = delete;
    PreviewBuffer& operator=(const PreviewBuffer&) = delete;

    std::size_t Capacity() const noexcept { return capacity_; }
    // The end of the valid bytes. Any thread.
    std::size_t WritePosition() const noexcept { return written_.load(std::memory_order_acquire); }

    // Writer: appends what fits below Capacity() and wakes the reader,
    // first waiting while kMaxUnsent bytes are unreleased (until the reader
    // releases some, or Wake). False when bytes had to be dropped: the
    // capacity is reached, or a page could not be allocated. noexcept.
    bool Append(std::span<const std::uint8_t> bytes) noexcept;

    // Reader: the bytes from `from` up to `to` (at most WritePosition())
    // that lie in from's page; shorter than asked where the page ends,
    // empty when from is not below `to` or already released. They stay in
    // place until the reader releases them. noexcept.
    std::span<const std::byte> Bytes(std::size_t from, std::size_t to) const noexcept;
    // Reader: the bytes below position have been sent; pages wholly below
    // it are freed and a waiting writer goes on. noexcept.
    void Release(std::size_t position) noexcept;
    // The page memory held now, in bytes. noexcept.
    std::size_t HeldBytes() const noexcept;

    // Reader: waits until the write position is above `position`, Wake is
    // called or the time-out passes; true when there are new bytes.
    bool WaitBeyond(std::size_t position, std::chrono::milliseconds timeout);
    // The stream is ending: wakes a waiting reader and a waiting writer,
    // and the writer no longer waits for the reader. noexcept.
    void Wake() noexcept;

private:
    using Page = std::unique_ptr<std::byte[]>;

    const std::size_t capacity_;
    std::atomic<std::size_t> written_{0};
    mutable std::mutex mutex_;
    std::condition_variable grown_;    // the reader waits for bytes
    std::condition_variable released_; // the writer waits for room
    std::deque<Page> pages_;           // pages_[0] starts at firstPage_ x kPageBytes
    std::size_t firstPage_ = 0;
    std::size_t releasedTo_ = 0;
    Page spare_;                       // one freed page kept for the writer
    bool woken_ = false;
};

} // namespace zd
