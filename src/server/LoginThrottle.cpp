/*
 * Keeps, per peer address, the times of recent failed logins and turns them into a wait before the
 * next answer. Failures older than the window expire, a success clears the address, and the table
 * of addresses is capped. WaitBeforeAnswer carries out a wait from DelayFor on the connection's
 * thread.
 */
#include "server/LoginThrottle.hpp"

#include "net/Connection.hpp"
#include "net/Limits.hpp"

#include <algorithm>
#include <thread>

namespace zd {

bool LoginThrottle::Expire(std::deque<Clock::time_point>& failures, Clock::time_point now)
{
    // Times are pushed in order, so all expired ones sit at the front.
    while (!failures.empty() && now - failures.front() >= limits::kLoginFailureWindow)
        failures.pop_front();
    return failures.empty();
}

std::chrono::milliseconds LoginThrottle::DelayFor(const std::string& address, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    const auto found = failures_.find(address);
    if (found == failures_.end())
        return std::chrono::milliseconds(0);
    if (Expire(found->second, now)) {
        failures_.erase(found);
        return std::chrono::milliseconds(0);
    }
    const std::size_t count = found->second.size();
    if (count < limits::kLoginFailuresBeforeDelay)
        return std::chrono::milliseconds(0);
    std::chrono::milliseconds delay = limits::kLoginFirstDelay;
    // The first delay applies at exactly kLoginFailuresBeforeDelay failures and doubles for each
    // one after: two more failures give four times the first delay, never more than the longest.
    for (std::size_t i = limits::kLoginFailuresBeforeDelay; i < count && delay < limits::kLoginLongestDelay; ++i)
        delay *= 2;
    return std::min(delay, limits::kLoginLongestDelay);
}

void LoginThrottle::Failed(const std::string& address, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    auto found = failures_.find(address);
    if (found == failures_.end()) {
        // Room is made only for a new address, before it is added.
        MakeRoom(now);
        found = failures_.emplace(address, std::deque<Clock::time_point>()).first;
    }
    auto& failures = found->second;
    Expire(failures, now);
    failures.push_back(now);
    // Enough failures to reach the longest wait are all it needs to keep.
    while (failures.size() > limits::kLoginFailuresKept)
        failures.pop_front();
}

void LoginThrottle::Succeeded(const std::string& address) noexcept
{
    std::lock_guard lock(mutex_);
    failures_.erase(address);
}

void LoginThrottle::MakeRoom(Clock::time_point now)
{
    if (failures_.size() < limits::kLoginThrottleAddresses)
        return;
    for (auto it = failures_.begin(); it != failures_.end();)
        it = Expire(it->second, now) ? failures_.erase(it) : std::next(it);
    if (failures_.size() < limits::kLoginThrottleAddresses)
        return;
    // Still full: the address whose last failure is oldest goes.
    const auto oldest = std::min_element(failures_.begin(), failures_.end(), [](const auto& a, const auto& b) {
        // back() is an address's newest failure; each entry holds at least one, since entries left
        // empty were erased just above.
        return a.second.back() < b.second.back();
    });
    failures_.erase(oldest);
}

bool WaitBeforeAnswer(Connection& connection, std::chrono::milliseconds delay) noexcept
{
    // With no delay it only reports whether the connection is still open.
    if (delay.count() <= 0)
        return !connection.IsClosed();
    connection.ExtendLoginTime(delay);
    constexpr std::chrono::milliseconds kSlice{100};
    const auto until = std::chrono::steady_clock::now() + delay;
    while (!connection.IsClosed()) {
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return true;
        // Sleeping in slices of at most 100 ms lets a closed connection end the wait early; false
        // then tells the caller not to answer.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kSlice));
    }
    return false;
}

} // namespace zd
