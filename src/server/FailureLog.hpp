#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zd {

// Decides which failures of connections that have not logged in reach the
// activity log in full and sums up the rest, so that a flood of failures
// from one address, or from many, cannot push the operator's lines out of
// the log. Per minute (from the first failure after the last summary): the
// first few failures of each address are logged in full, within a cap for
// all addresses together; the others are counted per address and kind, and
// once the minute has passed each count becomes one line "N more <kind>
// from <address>". The limits are those of net/Limits. Safe from any thread.
class FailureLog {
public:
    using Clock = std::chrono::steady_clock;
    enum class Kind { FailedHandshake, FailedLogin, ConnectionError };

    // Counts a failure from the address; true when it is to be logged in
    // full, false when it was counted for the summary. noexcept apart from
    // allocation.
    bool Admit(const std::string& address, Kind kind, Clock::time_point now);

    // The summary lines once the minute of the counted failures has passed
    // (with `all`, at once), in the order of the addresses' first failures;
    // starts the next minute afresh. Empty when there is nothing to sum up
    // or the minute is not over. noexcept apart from allocation.
    std::vector<std::string> TakeSummaries(Clock::time_point now, bool all = false);

    // The summary line for `count` more failures of the kind from the
    // address ("other addresses" for the pooled ones), through the
    // message catalogue. noexcept apart from allocation.
    static std::string SummaryLine(std::size_t count, Kind kind, const std::string& address);

private:
    static constexpr std::size_t kKinds = 3;
    struct Counts {
        std::size_t order = 0;              // first failure's place in the minute
        std::size_t logged = 0;             // lines logged in full
        std::array<std::size_t, kKinds> more{}; // failures only counted
    };

    std::mutex mutex_;
    bool counting_ = false;                 // a minute is running
    Clock::time_point minuteStart_{};
    std::size_t loggedInMinute_ = 0;
    std::map<std::string, Counts> addresses_;
    Counts others_;                         // addresses beyond the cap
};

} // namespace zd
