#include "net/HttpRequestLine.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zd {
namespace {

TEST(HttpRequestLine, FindsTheVersionMarkInAnyLetterCase)
{
    constexpr auto npos = std::string_view::npos;
    const struct {
        std::string_view line;
        std::size_t mark;
    } cases[] = {
        {"GET /C:/a.mp3 HTTP/1.1", 13},
        {"get /x http/1.0", 6},
        {"GET /x HtTp/1.1", 6},
        {"GET /x HTTP/1.", 6},                       // the mark alone is enough
        {" HTTP/1.", 0},
        {"GET /a HTTP/1.1 HTTP/1.0", 6},             // the first one counts
        {"Login", npos},
        {"GET /x HTTP/2", npos},
        {"GET /x HTTP/1", npos},                     // cut before the dot
        {"GET /x\tHTTP/1.1", npos},                  // a tab is not the space
        {"GET /xHTTP/1.1", npos},
        {"", npos},
        {"HTTP/1.", npos},
        {std::string_view("GET /\0x HTTP/1.1", 16), 7}, // a NUL byte does not end the line
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpVersionMark(c.line), c.mark) << c.line;
        EXPECT_EQ(IsHttpRequestLine(c.line), c.mark != npos) << c.line;
    }
}

} // namespace
} // namespace zd
