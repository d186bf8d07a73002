/*
 * Turns short texts given for an account into JSON values. A day list becomes seven booleans, an
 * hour range is merged into seven 24-character strings of '0' and '1', and a loose permission name
 * becomes its API name. Days run Monday first throughout. Bad input of any kind raises
 * std::invalid_argument, with a message that shows the accepted form.
 */
#include "account/AccountChanges.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace zd::tools {

namespace {

using nlohmann::json;

// The index here is the position in both the day booleans and the hour rows: 0 is Monday, 6 is
// Sunday.
constexpr std::array<std::string_view, 7> kDays{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// The permissions' API names with the window's captions.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kPermissions{{
    {"vtMarkersOnly", "Record at VT Markers Only"},
    {"moveTracks", "Song Movement"},
    {"fullInsert", "Full Insertion and Editing"},
    {"spotDelete", "Spot Deletion"},
    {"separation", "Enforce Separation Rules"},
    {"timingTool", "Timing Tool"},
    {"localTracks", "Local Track Insertions"},
    {"dsp", "Recorder DSP Configuration"},
    {"limitVT", "Limit VT Length"},
}};

std::string Lower(std::string_view text)
{
    std::string lower;
    for (const char c : text)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Letters and digits only, lower case: "full-insert" and "Full Insert"
// both give "fullinsert".
std::string Folded(std::string_view text)
{
    std::string folded;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

// Only the first three letters count, case ignored: "Monday" and "MON" both give 0, and names
// under three letters throw.
int DayIndex(std::string_view name)
{
    const std::string lower = Lower(name);
    for (std::size_t i = 0; i < kDays.size(); ++i) {
        if (lower.size() >= 3 && std::string_view(kDays[i]) == std::string_view(lower).substr(0, 3))
            return static_cast<int>(i);
    }
    throw std::invalid_argument("unknown day \"" + std::string(name) + "\" (mon, tue, wed, thu, fri, sat, sun)");
}

// Empty parts are kept: "mon,,fri" gives three parts, the middle one empty, which DayIndex then
// rejects.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    while (true) {
        const auto end = text.find(separator);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return parts;
        text.remove_prefix(end + 1);
    }
}

// "all" and "none" count only as the whole text; otherwise each comma-separated part is a day or a
// FROM-TO range.
std::array<bool, 7> DaySet(std::string_view text)
{
    std::array<bool, 7> days{};
    const std::string lower = Lower(text);
    if (lower == "all")
        return {true, true, true, true, true, true, true};
    if (lower == "none")
        return days;
    for (const std::string_view part : Split(text, ',')) {
        const auto dash = part.find('-');
        const int first = DayIndex(part.substr(0, dash));
        const int last = dash == std::string_view::npos ? first : DayIndex(part.substr(dash + 1));
        // A range may wrap past Sunday ("sat-mon").
        for (int day = first;; day = (day + 1) % 7) {
            // Example "sat-mon": first is 5 and last is 0, so days 5, 6 and 0 are set; "wed-wed"
            // sets Wednesday only.
            days[static_cast<std::size_t>(day)] = true;
            if (day == last)
                break;
        }
    }
    return days;
}

// from_chars must consume the whole text, so " 6" or "6h" throw; highest is 23 for a start and 24
// for an end.
int Hour(std::string_view text, int highest)
{
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 || value > highest)
        throw std::invalid_argument("hours run from 0 to 24: \"" + std::string(text) + "\"");
    return value;
}

} // namespace

// The result is a JSON array of seven booleans, Monday first.
json ParseDays(std::string_view text)
{
    const auto days = DaySet(text);
    return json(days);
}

// Repairs the grid first: anything but seven rows becomes seven rows, and any row that is not a
// 24-character string is reset to all '0'. This repair stays even if the text then throws. "all"
// and "none" overwrite every row; otherwise hours are only added, never cleared.
void AddHours(std::string_view text, json& hours)
{
    if (!hours.is_array() || hours.size() != 7)
        hours = json::array({"", "", "", "", "", "", ""});
    for (auto& row : hours) {
        if (!row.is_string() || row.get<std::string>().size() != 24)
            row = std::string(24, '0');
    }
    const std::string lower = Lower(text);
    if (lower == "all" || lower == "none") {
        for (auto& row : hours)
            row = std::string(24, lower == "all" ? '1' : '0');
        return;
    }
    const auto space = text.find(' ');
    if (space == std::string_view::npos)
        throw std::invalid_argument("hours are given as DAYS FROM-TO, for example \"mon-fri 06-10\"");
    const auto days = DaySet(text.substr(0, space));
    std::string_view range = text.substr(space + 1);
    while (!range.empty() && range.front() == ' ')
        range.remove_prefix(1);
    const auto dash = range.find('-');
    const int from = Hour(range.substr(0, dash), 23);
    // The end is exclusive: "mon-fri 06-10" sets hours 6 to 9, and a single hour such as "sat 23"
    // sets only index 23.
    const int to = dash == std::string_view::npos ? from + 1 : Hour(range.substr(dash + 1), 24);
    // Equal or reversed ends such as "10-06" are refused rather than wrapped past midnight.
    if (to <= from)
        throw std::invalid_argument("an hours range must end after it starts: \"" + std::string(range) + "\"");
    for (std::size_t day = 0; day < 7; ++day) {
        if (!days[day])
            continue;
        std::string row = hours[day].get<std::string>();
        for (int hour = from; hour < to; ++hour)
            row[static_cast<std::size_t>(hour)] = '1';
        hours[day] = row;
    }
}

// Compares folded text with both the API name and the caption: "timing tool", "Timing-Tool" and
// "timingtool" all give "timingTool".
std::string PermissionNamed(std::string_view text)
{
    const std::string folded = Folded(text);
    for (const auto& [name, caption] : kPermissions) {
        if (folded == Folded(name) || folded == Folded(caption))
            return std::string(name);
    }
    // The error lists every API name, comma separated.
    std::string names;
    for (const auto& [name, caption] : kPermissions)
        names += (names.empty() ? "" : ", ") + std::string(name);
    throw std::invalid_argument("unknown permission \"" + std::string(text) + "\" (" + names + ")");
}

} // namespace zd::tools
