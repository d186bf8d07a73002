/*
 * Keeps, per address, the moment before which a further console sign-in is refused, on top of a
 * LoginThrottle that counts failures and picks the delay. Failed stores now plus that delay,
 * WaitLeft reports the time still to go and drops an entry once it is over, and Succeeded clears
 * both tables.
 */
#include "admin/SignInThrottle.hpp"

#include <algorithm>

namespace zd {

std::chrono::milliseconds SignInThrottle::WaitLeft(const std::string& address, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    const auto found = nextAttempt_.find(address);
    if (found == nextAttempt_.end())
        return std::chrono::milliseconds(0);
    if (found->second <= now) {
        nextAttempt_.erase(found);
        return std::chrono::milliseconds(0);
    }
    // Rounded up, so a wait of 0.4 ms reports 1 ms and is never taken for zero by the route.
    return std::chrono::ceil<std::chrono::milliseconds>(found->second - now);
}

void SignInThrottle::Failed(const std::string& address, Clock::time_point now)
{
    failures_.Failed(address, now);
    const std::chrono::milliseconds wait = failures_.DelayFor(address, now);
    std::lock_guard lock(mutex_);
    if (wait.count() > 0) {
        nextAttempt_[address] = now + wait;
    }
    // The table is as bounded as the failures it mirrors: entries whose
    // wait is over go whenever it grows large.
    if (nextAttempt_.size() > 4096)
        std::erase_if(nextAttempt_, [now](const auto& entry) { return entry.second <= now; });
}

void SignInThrottle::Succeeded(const std::string& address) noexcept
{
    failures_.Succeeded(address);
    std::lock_guard lock(mutex_);
    nextAttempt_.erase(address);
}

} // namespace zd
