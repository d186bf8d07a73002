#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace zd {

// The activity log's new lines for the console's live views: the main
// thread adds each line as it is logged (and notes a clear); the threads of
// the event streams wait for what came after the last line they sent.
// Keeps the latest kKept lines. Safe from any thread.
class LogFeed {
public:
    static constexpr std::size_t kKept = 1000;

    // What a stream gets: lines after its position, whether the log was
    // cleared in between, and the position to wait from next.
    struct Batch {
        std::vector<std::string> lines;
        bool cleared = false;
        std::uint64_t next = 0;
    };

    // Main thread, from the log's watcher. noexcept apart from allocation.
    void Add(const std::string& line);
    void Cleared();

    // The position after the latest line. noexcept.
    std::uint64_t Position() const noexcept;
    // Waits up to `wait` for something after `position`; returns at once on
    // Stop. Lines that no longer are kept are skipped. noexcept apart from
    // allocation.
    Batch WaitAfter(std::uint64_t position, std::chrono::milliseconds wait);

    // Ends every wait, now and later (the console closes). noexcept.
    void Stop() noexcept;
    bool Stopped() const noexcept;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    std::uint64_t first_ = 0;     // position of lines_.front()
    std::uint64_t clearedAt_ = 0; // position of the last clear
    bool stopped_ = false;
};

} // namespace zd
