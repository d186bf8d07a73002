/*
 * Tests AdminEndpoint::Parse and IsLoopbackAddress. Parse accepts only a dotted four-part IPv4
 * address, a colon and a decimal port from 0 to 65535. IsLoopbackAddress accepts any four-part
 * address whose first part is 127.
 */
#include "admin/AdminEndpoint.hpp"

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(AdminEndpoint, ParsesAddressAndPortOnly)
{
    struct Case {
        const char* text;
        bool ok;
        const char* address;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1:2324", true, "127.0.0.1", 2324},
        {"0.0.0.0:0", true, "0.0.0.0", 0},
        {"10.1.2.3:65535", true, "10.1.2.3", 65535},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"127.0.0.1", false, "", 0},
        {"localhost:2324", false, "", 0},
        {"1.2.3:4", false, "", 0},
        {"127.0.0.1:24x", false, "", 0},
        {":2324", false, "", 0},
        {"off", false, "", 0},
    };
    // A refused text yields an empty optional, so Address and Port are compared only for accepted
    // cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto endpoint = AdminEndpoint::Parse(c.text);
        ASSERT_EQ(endpoint.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(endpoint->Address, c.address);
            EXPECT_EQ(endpoint->Port, c.port);
        }
    }
}

TEST(AdminEndpoint, LoopbackIsTheWholeOf127)
{
    for (const char* yes : {"127.0.0.1", "127.255.0.9", "127.0.0.2"})
        EXPECT_TRUE(IsLoopbackAddress(yes)) << yes;
    // The IPv6 loopback, a fifth part, a trailing space and empty text are all refused.
    for (const char* no : {"0.0.0.0", "128.0.0.1", "10.0.0.1", "::1", "127.0.0.1.5", "", "127.0.0.1 "})
        EXPECT_FALSE(IsLoopbackAddress(no)) << no;
}

} // namespace
} // namespace zd
