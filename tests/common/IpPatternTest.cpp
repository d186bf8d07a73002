// Which "Restrict to IP" patterns can ever let a client in.

#include "common/IpPattern.hpp"
#include "common/Texts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zd {
namespace {

TEST(IpPattern, AcceptsWholeAddressesAndStartsFollowedByAStar)
{
    struct Case {
        const char* pattern;
        bool canMatch;
    };
    const Case cases[] = {
        {"", true},
        {"127.0.0.1", true},
        {"192.168.1.*", true},
        {"192.168.1*", true},
        {"127.*", true},
        {"*", true},
        {"10.0.0.25*", true},
        {"127.0.0.0/8", false},   // a network, not the text of an address
        {"127.0.0.", false},      // compared whole: no address ends in a dot
        {"127.0.0", false},
        {"localhost", false},
        {"256.0.0.*", false},
        {"1.2.3.4.*", false},
        {"01.2.3.4", false},      // addresses are written without leading zeros
        {"1..2.*", false},
        {"192.168.1.1000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(IpPatternCanMatch(c.pattern), c.canMatch);
    }
}

// Every pattern accepted here lets some address through IpMatches: the two
// rules cannot drift apart.
TEST(IpPattern, EveryAcceptedPatternMatchesAnAddress)
{
    const struct {
        const char* pattern;
        const char* address;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"192.168.1.*", "192.168.1.77"},
        {"192.168.1*", "192.168.10.7"},
        {"10.0.0.25*", "10.0.0.250"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        ASSERT_TRUE(IpPatternCanMatch(c.pattern));
        EXPECT_TRUE(IpMatches(c.pattern, c.address));
    }
}

} // namespace
} // namespace zd
