#pragma once

#include "server/LoginThrottle.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zd {

// Failed sign-ins to the console per address, paced as the presenters'
// logins are (LoginThrottle: free attempts, then a doubling wait). Rather
// than hold a thread of the listener through the wait, an attempt that
// comes before the wait is over is refused unread. Safe from any thread.
class SignInThrottle {
public:
    using Clock = LoginThrottle::Clock;

    // How long the address must still wait before its next attempt is
    // read (zero: it may try now). noexcept apart from allocation.
    std::chrono::milliseconds WaitLeft(const std::string& address, Clock::time_point now);
    // A wrong password from the address: its next attempt waits as a login
    // would. noexcept apart from allocation.
    void Failed(const std::string& address, Clock::time_point now);
    // A right password: the address starts afresh. noexcept.
    void Succeeded(const std::string& address) noexcept;

private:
    LoginThrottle failures_;
    std::mutex mutex_;
    std::unordered_map<std::string, Clock::time_point> nextAttempt_;
};

} // namespace zd
