/*
 * Finds the first case-insensitive " HTTP/1." by trying each start position in turn; a line
 * shorter than the mark cannot hold one.
 */
#include "net/HttpRequestLine.hpp"

#include "common/Texts.hpp"

namespace zd {

namespace {

constexpr std::string_view kVersionMark = " HTTP/1.";

} // namespace

std::size_t HttpVersionMark(std::string_view line) noexcept
{
    if (line.size() < kVersionMark.size())
        return std::string_view::npos;
    for (std::size_t at = 0; at + kVersionMark.size() <= line.size(); ++at) {
        std::size_t matched = 0;
        // Only the line's characters are upper-cased, so the mark must stay written in capitals.
        while (matched < kVersionMark.size() && AsciiUpper(line[at + matched]) == kVersionMark[matched])
            ++matched;
        if (matched == kVersionMark.size())
            return at;
    }
    return std::string_view::npos;
}

bool IsHttpRequestLine(std::string_view line) noexcept
{
    return HttpVersionMark(line) != std::string_view::npos;
}

} // namespace zd
