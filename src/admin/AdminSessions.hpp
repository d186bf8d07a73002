#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zd {

// The console's sign-in sessions: random tokens that a cookie carries, each
// valid until it has been idle for the idle time; and the pace of failed
// sign-ins per address. Safe from any thread.
class AdminSessions {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::minutes kIdleTime{30};
    // Sessions kept at once; a new one beyond pushes out the longest idle.
    static constexpr std::size_t kMaxSessions = 64;
    static constexpr const char* kCookieName = "zdadmin";

    // `idle`: how long a session lives unused (kIdleTime outside tests).
    explicit AdminSessions(std::chrono::seconds idle = IdleTimeFromBuild()) noexcept : idle_(idle) {}

    // A new session; returns its token (64 hexadecimal digits from the
    // system's random source). Throws TlsError when no random bytes come.
    std::string Open(Clock::time_point now);
    // True when the token names a live session; its idle time starts again.
    // noexcept apart from allocation.
    bool Touch(const std::string& token, Clock::time_point now);
    // Ends the session (nothing when unknown). noexcept.
    void Close(const std::string& token) noexcept;
    // Ends every session (the master password changed). noexcept.
    void CloseAll() noexcept;

    // The idle time, shortened by ZODAVIZI_ADMIN_IDLE_SECONDS in builds
    // that carry the tests. noexcept.
    static std::chrono::seconds IdleTimeFromBuild() noexcept;
    std::chrono::seconds IdleTime() const noexcept { return idle_; }

    // The value of the session cookie in a Cookie header, or "". noexcept
    // apart from allocation.
    static std::string TokenFromCookies(const std::string& cookieHeader);
    // The Set-Cookie value that carries the token (HttpOnly, Secure,
    // SameSite=Strict, the whole site); an empty token clears the cookie.
    static std::string CookieFor(const std::string& token);

private:
    std::mutex mutex_;
    std::chrono::seconds idle_;
    std::unordered_map<std::string, Clock::time_point> lastUse_;
};

} // namespace zd
