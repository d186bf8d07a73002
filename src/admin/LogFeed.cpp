#include "admin/LogFeed.hpp"

namespace zd {

void LogFeed::Add(const std::string& line)
{
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        if (lines_.size() > kKept) {
            lines_.pop_front();
            ++first_;
        }
    }
    changed_.notify_all();
}

void LogFeed::Cleared()
{
    {
        std::lock_guard lock(mutex_);
        // One position more than the lines held, so even a clear of an
        // empty log lies beyond every stream's position.
        first_ += lines_.size() + 1;
        lines_.clear();
        clearedAt_ = first_;
    }
    changed_.notify_all();
}

std::uint64_t LogFeed::Position() const noexcept
{
    std::lock_guard lock(mutex_);
    return first_ + lines_.size();
}

LogFeed::Batch LogFeed::WaitAfter(std::uint64_t position, std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return stopped_ || first_ + lines_.size() > position || clearedAt_ > position; };
    changed_.wait_for(lock, wait, ready);
    Batch batch;
    // A clear since the position: the stream starts over from it.
    batch.cleared = clearedAt_ > position;
    std::uint64_t from = batch.cleared ? clearedAt_ : position;
    if (from < first_)
        from = first_;
    for (std::uint64_t at = from; at < first_ + lines_.size(); ++at)
        batch.lines.push_back(lines_[static_cast<std::size_t>(at - first_)]);
    batch.next = first_ + lines_.size();
    return batch;
}

void LogFeed::Stop() noexcept
{
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

bool LogFeed::Stopped() const noexcept
{
    std::lock_guard lock(mutex_);
    return stopped_;
}

} // namespace zd
