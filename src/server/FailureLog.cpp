/*
 * Admit decides, under one mutex, whether a failure gets a full log line, and TakeSummaries later
 * swaps out the counts and turns each nonzero count into one summary line. The counting minute
 * starts at the first Admit after a summary, not on a clock boundary. Addresses past the address
 * cap share one pooled record, so memory stays bounded however many addresses fail.
 */
#include "server/FailureLog.hpp"

#include "common/Translate.hpp"
#include "net/Limits.hpp"

#include <algorithm>
#include <utility>

namespace zd {

bool FailureLog::Admit(const std::string& address, Kind kind, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    if (!counting_) {
        counting_ = true;
        minuteStart_ = now;
    }
    Counts* counts = nullptr;
    if (const auto found = addresses_.find(address); found != addresses_.end()) {
        counts = &found->second;
    } else if (addresses_.size() < limits::kFailureAddresses) {
        counts = &addresses_[address];
        // The order is the map size right after insertion, so the first new address gets 1 and the
        // second 2; TakeSummaries uses it to restore arrival order from the alphabetically sorted
        // map.
        counts->order = addresses_.size();
    } else {
        ++others_.more[static_cast<std::size_t>(kind)];
        return false;
    }
    // Both caps must have room: an address still under its own share is only counted once the
    // minute's total of full lines is used up.
    if (counts->logged < limits::kFailureLinesPerAddress && loggedInMinute_ < limits::kFailureLinesPerMinute) {
        ++counts->logged;
        ++loggedInMinute_;
        return true;
    }
    ++counts->more[static_cast<std::size_t>(kind)];
    return false;
}

std::vector<std::string> FailureLog::TakeSummaries(Clock::time_point now, bool all)
{
    std::map<std::string, Counts> ended;
    Counts others;
    {
        std::lock_guard lock(mutex_);
        if (!counting_ || (!all && now - minuteStart_ < limits::kFailureSummaryInterval))
            return {};
        // The counts leave the lock by exchange, so the lines are built without holding up Admit
        // on other threads, and the next failure starts a fresh minute.
        ended = std::exchange(addresses_, {});
        others = std::exchange(others_, {});
        counting_ = false;
        loggedInMinute_ = 0;
    }
    std::vector<std::pair<std::size_t, const std::pair<const std::string, Counts>*>> ordered;
    for (const auto& entry : ended)
        ordered.emplace_back(entry.second.order, &entry);
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::string> lines;
    const auto add = [&lines](const Counts& counts, const std::string& address) {
        for (std::size_t kind = 0; kind < kKinds; ++kind) {
            // Kinds with no counted failures give no line, so an address that only had full lines
            // logged adds nothing to the summary.
            if (counts.more[kind] > 0)
                lines.push_back(SummaryLine(counts.more[kind], static_cast<Kind>(kind), address));
        }
    };
    for (const auto& [order, entry] : ordered)
        add(entry->second, entry->first);
    // The pooled addresses come last, after every address in its arrival order.
    add(others, Tr("other addresses"));
    return lines;
}

std::string FailureLog::SummaryLine(std::size_t count, Kind kind, const std::string& address)
{
    const char* pattern = "%0:s more connection errors from %1:s";
    switch (kind) {
    case Kind::FailedHandshake: pattern = "%0:s more failed TLS handshakes from %1:s"; break;
    case Kind::FailedLogin: pattern = "%0:s more failed logins from %1:s"; break;
    case Kind::ConnectionError: break;
    }
    return TrFormat(pattern, {std::to_string(count), address});
}

} // namespace zd
