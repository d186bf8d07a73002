/*
 * Checks the translation layer's text formatting: indexed and sequential placeholders, escaped and
 * unmatched percent signs, untranslated text passing through unchanged, and the choice between
 * singular and plural patterns by count.
 */
#include "common/Translate.hpp"

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(Format, FillsIndexedAndSequentialArguments)
{
    struct Case {
        const char* pattern;
        std::string expected;
    };
    const Case cases[] = {
        {"User %0:s connected on IP %1:s.", "User bob connected on IP 10.0.0.2."},
        {"%1:s before %0:s", "10.0.0.2 before bob"},
        {"%s and %s", "bob and 10.0.0.2"},
        {"count %2:d", "count 42"},
        {"100%% sure", "100% sure"},
        {"missing %5:s stays", "missing %5:s stays"},
        {"trailing %", "trailing %"},
    };
    // Each pattern gets the same three arguments: index 0 is bob, 1 the address, 2 the number 42,
    // and each plain %s takes the next in order.
    for (const auto& c : cases)
        EXPECT_EQ(Format(c.pattern, {std::string("bob"), std::string("10.0.0.2"), std::int64_t{42}}), c.expected)
            << c.pattern;
}

TEST(Format, UntranslatedTextPassesThrough)
{
    EXPECT_EQ(Tr("Password"), "Password");
    EXPECT_EQ(TrFormat("User %0:s already logged in", {std::string("amy")}), "User amy already logged in");
}

TEST(Format, PluralFormsFollowTheCount)
{
    struct Case {
        std::uint64_t count;
        std::string expected;
    };
    const Case cases[] = {{0, "0 blocks sent to C:\\a.plg"}, {1, "1 block sent to C:\\a.plg"},
                          {2, "2 blocks sent to C:\\a.plg"}, {10000, "10000 blocks sent to C:\\a.plg"}};
    // The count itself fills %0 and the listed path fills %1, so 1 picks the singular pattern
    // while 0, 2 and 10000 pick the plural.
    for (const auto& c : cases)
        EXPECT_EQ(TrPlural("%0:d block sent to %1:s", "%0:d blocks sent to %1:s", c.count, {std::string("C:\\a.plg")}),
                  c.expected);
}

} // namespace
} // namespace zd
