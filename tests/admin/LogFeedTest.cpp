/*
 * Tests LogFeed, a bounded line log read by position. Add appends a line, and Position returns
 * where the next line will go. WaitAfter returns the lines after a position, the next position,
 * and whether a clear happened since. Stop ends a pending wait.
 */
#include "admin/LogFeed.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zd {
namespace {

using namespace std::chrono_literals;

TEST(LogFeed, StreamsGetWhatCameAfterTheirPositionAndClears)
{
    LogFeed feed;
    feed.Add("one");
    const std::uint64_t start = feed.Position();
    feed.Add("two");
    feed.Add("three");
    // A zero wait returns at once with what is already there.
    LogFeed::Batch batch = feed.WaitAfter(start, 0ms);
    EXPECT_EQ(batch.lines, (std::vector<std::string>{"two", "three"}));
    EXPECT_FALSE(batch.cleared);
    EXPECT_TRUE(feed.WaitAfter(batch.next, 0ms).lines.empty());

    // A clear is seen even when nothing is logged after it, and even when
    // the log was empty.
    const std::uint64_t before = batch.next;
    feed.Cleared();
    batch = feed.WaitAfter(before, 0ms);
    EXPECT_TRUE(batch.cleared);
    EXPECT_TRUE(batch.lines.empty());
    feed.Cleared();
    EXPECT_TRUE(feed.WaitAfter(batch.next, 0ms).cleared);
    feed.Add("four");
    // Reading again from before the clears reports the clear and only the line logged after it.
    batch = feed.WaitAfter(before, 0ms);
    EXPECT_TRUE(batch.cleared);
    EXPECT_EQ(batch.lines, (std::vector<std::string>{"four"}));
}

TEST(LogFeed, KeepsTheLatestLinesOnly)
{
    LogFeed feed;
    // Adding kKept + 5 lines pushes the first five out, so a read from 0 starts at line "5".
    for (std::size_t i = 0; i < LogFeed::kKept + 5; ++i)
        feed.Add(std::to_string(i));
    const LogFeed::Batch batch = feed.WaitAfter(0, 0ms);
    ASSERT_EQ(batch.lines.size(), LogFeed::kKept);
    EXPECT_EQ(batch.lines.front(), "5");
}

TEST(LogFeed, AWaitEndsWithANewLineOrStop)
{
    LogFeed feed;
    const std::uint64_t position = feed.Position();
    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        feed.Add("late");
    });
    EXPECT_EQ(feed.WaitAfter(position, 10s).lines, std::vector<std::string>{"late"});
    writer.join();
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        feed.Stop();
    });
    const auto started = std::chrono::steady_clock::now();
    // Waiting at the current position would last 10 s; Stop ends it early, which the 5 s bound
    // checks.
    feed.WaitAfter(feed.Position(), 10s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(feed.Stopped());
    stopper.join();
}

} // namespace
} // namespace zd
