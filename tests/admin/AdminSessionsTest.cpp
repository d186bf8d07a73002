/*
 * Tests the admin login sessions. Open issues a 64-character token stamped with a time, Touch
 * checks a token against the idle limit and restarts its clock, and Close and CloseAll end
 * sessions. When the table is full, the session idle longest is dropped. The caller passes times
 * in, so the tests run on a fixed clock starting at its epoch.
 */
#include "admin/AdminSessions.hpp"

#include <gtest/gtest.h>

#include <set>

namespace zd {
namespace {

using namespace std::chrono_literals;
using Clock = AdminSessions::Clock;

TEST(AdminSessions, TokensAreRandomAndExpireWhenIdle)
{
    AdminSessions sessions(60s);
    const Clock::time_point start{};
    std::set<std::string> tokens;
    for (int i = 0; i < 20; ++i)
        tokens.insert(sessions.Open(start));
    EXPECT_EQ(tokens.size(), 20u);
    const std::string token = *tokens.begin();
    EXPECT_EQ(token.size(), 64u);
    // Idle time counts from the last successful Touch. A touch 59 s after opening is allowed, 118
    // s is 59 s after that, and 178 s is exactly 60 s idle, which already counts as expired.
    EXPECT_TRUE(sessions.Touch(token, start + 59s));
    EXPECT_TRUE(sessions.Touch(token, start + 118s)); // each use starts the idle time again
    EXPECT_FALSE(sessions.Touch(token, start + 178s));
    EXPECT_FALSE(sessions.Touch(token, start + 119s)); // gone for good
    EXPECT_FALSE(sessions.Touch("", start));
    EXPECT_FALSE(sessions.Touch(std::string(64, '0'), start));
}

TEST(AdminSessions, CloseEndsOneAndCloseAllEveryOne)
{
    AdminSessions sessions(60s);
    const Clock::time_point now{};
    const std::string a = sessions.Open(now);
    const std::string b = sessions.Open(now);
    sessions.Close(a);
    EXPECT_FALSE(sessions.Touch(a, now));
    EXPECT_TRUE(sessions.Touch(b, now));
    sessions.CloseAll();
    EXPECT_FALSE(sessions.Touch(b, now));
}

TEST(AdminSessions, TheLongestIdleGoesWhenFull)
{
    AdminSessions sessions(3600s);
    const Clock::time_point start{};
    const std::string oldest = sessions.Open(start);
    // The first session opens at start and the rest one second apart. The table is then full, so
    // the new one evicts the oldest, whose last use is earliest.
    for (std::size_t i = 1; i < AdminSessions::kMaxSessions; ++i)
        sessions.Open(start + std::chrono::seconds(i));
    const std::string last = sessions.Open(start + 100s);
    EXPECT_FALSE(sessions.Touch(oldest, start + 101s));
    EXPECT_TRUE(sessions.Touch(last, start + 101s));
}

TEST(AdminSessions, CookieCarriesTheTokenStrictly)
{
    EXPECT_EQ(AdminSessions::CookieFor("abc"), "zdadmin=abc; Path=/; HttpOnly; Secure; SameSite=Strict");
    // An empty token produces Max-Age=0, which tells the browser to drop the cookie.
    EXPECT_EQ(AdminSessions::CookieFor(""), "zdadmin=; Path=/; HttpOnly; Secure; SameSite=Strict; Max-Age=0");
    const struct {
        const char* header;
        const char* token;
    } cases[] = {
        {"zdadmin=abc", "abc"},
        {"other=1; zdadmin=abc; more=2", "abc"},
        {"xzdadmin=abc", ""},
        {"zdadminx=abc", ""},
        {"zdadmin=", ""},
        {"", ""},
    };
    // Only a cookie named exactly zdadmin counts. A longer name containing it, or an empty value,
    // gives an empty token.
    for (const auto& c : cases)
        EXPECT_EQ(AdminSessions::TokenFromCookies(c.header), c.token) << c.header;
}

} // namespace
} // namespace zd
