/*
 * Turns raw server replies into text for people when --explain is on. Each known reply goes
 * through Labelled as "reply: meaning", and anything else is handed back unchanged so nothing is
 * lost. FileCheck lines are split at commas into their four timing fields. DosTimeText unpacks the
 * standard packed DOS (FAT) date-time layout into a readable timestamp.
 */
#include "Explain.hpp"

#include "common/DosTime.hpp"

#include <cstdio>
#include <vector>

namespace zd::vtclient {

namespace {

// An empty reply shows as "(empty)", so the label never follows a bare colon.
std::string Labelled(const std::string& reply, const char* label)
{
    return (reply.empty() ? std::string("(empty)") : reply) + ": " + label;
}

// Splits at every comma and keeps empty fields: "5,,7" gives "5", "", "7", and "" gives one empty
// part. On the last pass comma is npos, so substr runs to the end.
std::vector<std::string> SplitCommas(const std::string& line)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        parts.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

// An empty field means no value: "" gives "none", "500" gives "500 ms".
std::string Milliseconds(const std::string& value)
{
    return value.empty() ? std::string("none") : value + " ms";
}

} // namespace

std::string ExplainLogin(const std::string& reply)
{
    if (reply == "OK")
        return Labelled(reply, "logged in");
    if (reply == "Fail")
        return Labelled(reply, "wrong name or password");
    if (reply == "Disabled")
        return Labelled(reply, "the account is disabled (\"User enabled\" is off)");
    if (reply == "Bad IP")
        return Labelled(reply, "the account's \"Restrict to IP\" does not match this address");
    if (reply == "001")
        return Labelled(reply, "the scheduler is editing playlists; login refused for now");
    return reply;
}

std::string ExplainExists(const std::string& reply)
{
    if (reply == "1")
        return Labelled(reply, "the file exists");
    if (reply == "0")
        return Labelled(reply, "no such file (or a name the server does not reach)");
    return reply;
}

std::string ExplainFileCheckLine(const std::string& line)
{
    // The all-zero line is tested before splitting, so it is labelled as a missing file rather
    // than as four zero timings.
    if (line == "0,0,0,0")
        return Labelled(line, "no such file (or a name the server does not reach)");
    if (line.empty())
        return Labelled(line, "not changed within the last week: the client keeps the markers it has");
    const std::vector<std::string> values = SplitCommas(line);
    // A line without exactly four fields is returned raw.
    if (values.size() != 4)
        return line;
    // Example: "180000,500,175000,-1" gives "duration 180000 ms, cue 500 ms, segue 175000 ms,
    // intro none". Only intro uses -1 for none; any field may be empty for none.
    return line + ": duration " + Milliseconds(values[0]) + ", cue " + Milliseconds(values[1]) + ", segue "
        + Milliseconds(values[2]) + ", intro " + (values[3] == "-1" ? std::string("none") : Milliseconds(values[3]));
}

std::string ExplainWriteTag(const std::string& reply)
{
    if (reply == "OK")
        return Labelled(reply, "written");
    if (reply == "Fail")
        return Labelled(reply, "not written: no such file, no tag store, or the field may not be written");
    return reply;
}

std::string ExplainPlaylistReply(const std::string& reply)
{
    if (reply == "-1")
        return Labelled(reply, "refused: no such playlist, an empty one, or it is locked by someone else");
    if (reply == "OK")
        return Labelled(reply, "done");
    return reply;
}

std::string DosTimeText(std::int64_t packed)
{
    // The range test comes before the cast to 32 bits, so a larger value is rejected instead of
    // wrapping.
    if (packed < kSmallestDosDateTime || packed > 0xFFFFFFFF)
        return "invalid";
    const auto value = static_cast<std::uint32_t>(packed);
    // The date sits in the high half (day 5 bits, month 4, years since 1980 in 7) and the time in
    // the low half (halved seconds 5 bits, minute 6, hour 5). For example, a year field of 44
    // gives 2024 and a seconds field of 10 gives 20.
    const unsigned day = (value >> 16) & 0x1F;
    const unsigned month = (value >> 21) & 0x0F;
    const unsigned year = 1980 + (value >> 25);
    const unsigned second = (value & 0x1F) * 2;
    const unsigned minute = (value >> 5) & 0x3F;
    const unsigned hour = (value >> 11) & 0x1F;
    // Fields that fit their bits but not the calendar or clock, such as month 13 or hour 24, give
    // "invalid".
    if (day == 0 || month == 0 || month > 12 || hour > 23 || minute > 59 || second > 59)
        return "invalid";
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour, minute, second);
    return text;
}

} // namespace zd::vtclient
