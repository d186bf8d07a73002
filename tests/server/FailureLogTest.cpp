/*
 * Checks the throttling of failure lines: each address gets a few failures per minute logged in
 * full, and the rest are counted and returned as one summary line per address and kind. Summaries
 * fall due once a minute has passed from the first failure. All times are offsets from a start
 * point fixed when the fixture is made, so the tests never sleep.
 */
#include "server/FailureLog.hpp"

#include "net/Limits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zd {
namespace {

using namespace std::chrono_literals;
using Kind = FailureLog::Kind;

// Feeds the log through Admit and TakeSummaries at chosen offsets; Admit returning true means the
// failure is to be written in full.
class FailureLogTest : public ::testing::Test {
protected:
    // Counts `count` failures; how many were to be logged in full.
    std::size_t Fail(const std::string& address, Kind kind, int count, FailureLog::Clock::duration at = 0s)
    {
        std::size_t full = 0;
        for (int i = 0; i < count; ++i)
            full += log_.Admit(address, kind, start_ + at) ? 1 : 0;
        return full;
    }
    std::vector<std::string> Summaries(FailureLog::Clock::duration at) { return log_.TakeSummaries(start_ + at); }

    FailureLog log_;
    const FailureLog::Clock::time_point start_ = FailureLog::Clock::now();
};

TEST_F(FailureLogTest, AFewInFullThenOneLinePerAddressAndKindOnceTheMinuteHasPassed)
{
    EXPECT_EQ(Fail("127.0.0.2", Kind::FailedHandshake, 3), 3u);
    EXPECT_EQ(Fail("127.0.0.2", Kind::FailedLogin, 10, 10s), 2u);
    // The address's five are used up, so all 4 are only counted.
    EXPECT_EQ(Fail("127.0.0.2", Kind::ConnectionError, 4, 20s), 0u);
    // A second address has five of its own, so 7 failures give 5 full and 2 counted.
    EXPECT_EQ(Fail("127.0.0.3", Kind::FailedLogin, 7, 30s), 5u);
    EXPECT_TRUE(Summaries(59s).empty());
    // Handshakes get no line, since all 3 went out in full; the logins give 10 - 2 = 8 and 7 - 5 =
    // 2.
    EXPECT_EQ(Summaries(60s), (std::vector<std::string>{
                                  "8 more failed logins from 127.0.0.2",
                                  "4 more connection errors from 127.0.0.2",
                                  "2 more failed logins from 127.0.0.3",
                              }));
    // The next minute starts afresh, from its first failure.
    EXPECT_TRUE(Summaries(200s).empty());
    // The new minute opens at 300 s, so its summaries fall due at 360 s rather than at a multiple
    // of 60 from the start.
    EXPECT_EQ(Fail("127.0.0.2", Kind::FailedHandshake, 6, 300s), 5u);
    EXPECT_TRUE(Summaries(359s).empty());
    EXPECT_EQ(Summaries(360s), std::vector<std::string>{"1 more failed TLS handshakes from 127.0.0.2"});
}

TEST_F(FailureLogTest, ManyAddressesShareACapOfFullLinesAndOfAddressesSummedUpOneByOne)
{
    std::size_t full = 0;
    for (std::size_t i = 0; i < limits::kFailureAddresses + 10; ++i)
        full += Fail("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250), Kind::FailedLogin, 2);
    // Two failures per address, all full until the shared cap: the first kFailureLinesPerMinute /
    // 2 addresses use it all.
    EXPECT_EQ(full, limits::kFailureLinesPerMinute);
    const std::vector<std::string> lines = Summaries(60s);
    // Each address past the cap of full lines has its line; those beyond
    // the address cap share one.
    ASSERT_EQ(lines.size(), limits::kFailureAddresses - limits::kFailureLinesPerMinute / 2 + 1);
    EXPECT_EQ(lines.front(), "2 more failed logins from 10.0.0." + std::to_string(limits::kFailureLinesPerMinute / 2));
    // The last 10 addresses, beyond the address cap, are pooled into one line: 10 × 2 = 20.
    EXPECT_EQ(lines.back(), "20 more failed logins from other addresses");
}

TEST_F(FailureLogTest, EverythingCountedIsSummedUpAtOnceWhenAsked)
{
    Fail("127.0.0.2", Kind::FailedLogin, 9);
    // Passing true returns the summaries at 1 s, before the minute ends: 9 failures less 5 full
    // gives 4.
    EXPECT_EQ(log_.TakeSummaries(start_ + 1s, true), std::vector<std::string>{"4 more failed logins from 127.0.0.2"});
    // Taking them empties the counts, so a second call has nothing.
    EXPECT_TRUE(log_.TakeSummaries(start_ + 1s, true).empty());
}

} // namespace
} // namespace zd
