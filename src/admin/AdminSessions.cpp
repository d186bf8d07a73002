/*
 * Keeps sign-in sessions as a map from token to last use, under one mutex. Open makes and records
 * a token, Touch checks and refreshes it, and Close and CloseAll remove entries. Expired entries
 * are dropped lazily, either by Open's sweep or when Touch meets one. The static helpers read the
 * token from a Cookie header and build the Set-Cookie value.
 */
#include "admin/AdminSessions.hpp"

#include "lib/openssl/OpenSslOwners.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace zd {

std::chrono::seconds AdminSessions::IdleTimeFromBuild() noexcept
{
#ifdef ZODAVIZI_TEST_HOOKS
    // The expiry test cannot wait half an hour.
    if (const char* text = std::getenv("ZODAVIZI_ADMIN_IDLE_SECONDS")) {
        // Unparseable or non-positive values fall back to the default of 1800 seconds.
        const long seconds = std::strtol(text, nullptr, 10);
        if (seconds > 0)
            return std::chrono::seconds(seconds);
    }
#endif
    return std::chrono::duration_cast<std::chrono::seconds>(kIdleTime);
}

std::string AdminSessions::Open(Clock::time_point now)
{
    // 32 random bytes become 64 lower-case hex digits. They are drawn before taking the lock,
    // which keeps the mutex short.
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw TlsError(OpenSslErrorText("RAND_bytes"));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : bytes) {
        token += kHex[byte >> 4];
        token += kHex[byte & 0x0F];
    }
    std::lock_guard lock(mutex_);
    // Expired sessions go first, so the cap evicts a live session only when 64 live ones exist,
    // and then the one with the oldest last use.
    std::erase_if(lastUse_, [&](const auto& entry) { return now - entry.second >= idle_; });
    if (lastUse_.size() >= kMaxSessions) {
        const auto oldest = std::min_element(lastUse_.begin(), lastUse_.end(),
                                             [](const auto& a, const auto& b) { return a.second < b.second; });
        lastUse_.erase(oldest);
    }
    lastUse_[token] = now;
    return token;
}

bool AdminSessions::Touch(const std::string& token, Clock::time_point now)
{
    if (token.empty())
        return false;
    std::lock_guard lock(mutex_);
    const auto found = lastUse_.find(token);
    if (found == lastUse_.end())
        return false;
    // Reaching exactly the idle time since the last Open or Touch counts as expired.
    if (now - found->second >= idle_) {
        lastUse_.erase(found);
        return false;
    }
    found->second = now;
    return true;
}

void AdminSessions::Close(const std::string& token) noexcept
{
    std::lock_guard lock(mutex_);
    lastUse_.erase(token);
}

void AdminSessions::CloseAll() noexcept
{
    std::lock_guard lock(mutex_);
    lastUse_.clear();
}

std::string AdminSessions::TokenFromCookies(const std::string& cookieHeader)
{
    const std::string_view name = kCookieName;
    std::string_view rest = cookieHeader;
    while (!rest.empty()) {
        const auto end = rest.find(';');
        std::string_view pair = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!pair.empty() && pair.front() == ' ')
            pair.remove_prefix(1);
        // The name must be followed by "=", so "zdadminx=1" is skipped. "a=1; zdadmin=ff" gives
        // "ff", "zdadmin=" gives "", and the first match wins.
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
    }
    return {};
}

std::string AdminSessions::CookieFor(const std::string& token)
{
    std::string cookie = std::string(kCookieName) + "=" + token + "; Path=/; HttpOnly; Secure; SameSite=Strict";
    // Max-Age=0 makes the browser drop the cookie at once.
    if (token.empty())
        cookie += "; Max-Age=0";
    return cookie;
}

} // namespace zd
