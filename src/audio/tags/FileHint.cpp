/*
 * Builds a file's hint text: one caption and value per row, taken from the file's tag store.
 * InitFieldCaptions builds an immutable set of translated, padded captions and publishes it under
 * a mutex. FileHintText gets that set through CurrentCaptions, opens the tags read-only and asks
 * RowValue for each row's text. RowValue gives a few fields special text: the file name, hook
 * times, tempo words, transition names, and the binary "X" history fields decoded into date lines.
 */
#include "audio/tags/FileHint.hpp"

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/FileOps.hpp"
#include "audio/MarkedText.hpp"
#include "audio/info/ByteSource.hpp"
#include "audio/tags/TAPETags.hpp"
#include "common/CodePage.hpp"
#include "common/DosTime.hpp"
#include "common/Numbers.hpp"
#include "common/Texts.hpp"
#include "common/Translate.hpp"

namespace zd {
namespace {

struct CaptionRow {
    std::u16string Caption;
    std::string Field;
};

// Published as a whole behind a shared_ptr, so a hint being built keeps its rows even when
// InitFieldCaptions replaces them.
struct Captions {
    std::vector<CaptionRow> Rows;
    HintDateFormatter Formatter;
};

std::mutex captionsLock;
std::shared_ptr<const Captions> captions;

// Label to translate, then the field it reads; "Hook" and "Filename" are not read by name but
// built by RowValue, and fields starting with "X" are binary date lists.
constexpr std::array<std::pair<const char*, const char*>, 13> kRows{{
    {"Composer", "Composer"},
    {"Conductor", "Conductor"},
    {"Year", "Year"},
    {"Album", "Album"},
    {"Comment", "Comment"},
    {"Client", "Client"},
    {"Rating", "Rating"},
    {"Tempo", "Tempo"},
    {"Track Ending", "FadeSpeed"},
    {"Hook Times", "Hook"},
    {"Last Scheduled", "XLastScheduled"},
    {"Last Played", "XLastPlayed"},
    {"Filename", "Filename"},
}};

std::u16string Widen(std::string_view utf8)
{
    // Tries UTF-8 first and falls back to the ANSI code page when the bytes are not valid UTF-8.
    return Utf8ToWide(utf8).value_or(AnsiToWide(utf8));
}

std::string EnglishDateTime(TDateTime value)
{
    static constexpr const char* days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    static constexpr const char* months[] = {"January", "February", "March", "April", "May", "June", "July",
        "August", "September", "October", "November", "December"};
    const TDateTimeParts p = DecodeDateTime(value);
    // Maps hour 0 to 12 AM and hour 13 to 1 PM.
    const unsigned hour12 = p.Hour % 12 == 0 ? 12 : p.Hour % 12;
    char text[96];
    std::snprintf(text, sizeof text, "%s, %s %u, %d, %u:%02u %s", days[p.DayOfWeek % 7],
        months[(p.Month + 11) % 12], p.Day, p.Year, hour12, p.Minute, p.Hour < 12 ? "AM" : "PM");
    return text;
}

std::shared_ptr<const Captions> CurrentCaptions()
{
    {
        std::lock_guard lock(captionsLock);
        if (captions)
            return captions;
    }
    InitFieldCaptions();
    std::lock_guard lock(captionsLock);
    return captions;
}

std::u16string TrimWide(std::u16string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Drops every code unit up to space, control characters included.
    while (begin < end && text[begin] <= u' ')
        ++begin;
    while (end > begin && text[end - 1] <= u' ')
        --end;
    return std::u16string(text.substr(begin, end - begin));
}

std::u16string HistoryLines(std::string_view slots, const Captions& rows)
{
    std::u16string lines;
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(slots.data()), slots.size());
    // Four bytes per slot, little-endian DOS date-time; a trailing partial slot is ignored, and
    // empty or too-small slots are skipped.
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        const std::uint32_t value = LoadLE32(bytes, at);
        if (value <= kSmallestDosDateTime)
            continue;
        const TDateTime when = DosDateTimeToDateTime(value);
        if (when == 0)
            continue;
        // Each date goes on its own indented line under the caption.
        lines += u"\r\n      ";
        lines += Widen(rows.Formatter ? rows.Formatter(when) : EnglishDateTime(when));
    }
    return lines;
}

std::u16string HookText(const TAPETags& tags)
{
    const std::int32_t start = TextToIntDef0(tags.GetField("HookStart"));
    // No hook start gives empty text, so the row is left out.
    if (start < 1)
        return {};
    const std::int32_t length = TextToIntDef0(tags.GetField("HookLen"));
    char len[32];
    std::snprintf(len, sizeof len, "%02d.%03d", (length / 1000) % 100, length % 1000);
    // Start 83500 gives "01:23.500" cut to "01:23.5"; length 12345 gives "12.345" cut to "12.3".
    const std::string text = MinutesSecondsMs(start).substr(0, 7) + ", " + std::string(len).substr(0, 4);
    return Widen(text);
}

std::u16string RowValue(TAPETags& tags, const std::string& field, std::string_view name, const Captions& rows)
{
    if (field == "Filename")
        return MarkedToWide(name);
    if (field == "Hook")
        return HookText(tags);
    const std::string value = tags.GetField(field);
    if (field[0] == 'X')
        return HistoryLines(value, rows);
    std::u16string wide = TrimWide(MarkedToWide(value));
    if (field == "Tempo") {
        static constexpr const char16_t* tempos[] = {u"Slow", u"Slow-Medium", u"Medium", u"Medium-Fast", u"Fast"};
        // Only a single digit 1..5 is named; any other value is shown as stored.
        if (wide.size() == 1 && wide[0] >= u'1' && wide[0] <= u'5')
            return tempos[wide[0] - u'1'];
    } else if (field == "FadeSpeed") {
        return Widen(TransitionName(TextToIntDef0(value)));
    }
    return wide;
}

} // namespace

std::string MinutesSecondsMs(std::int64_t ms)
{
    // Negative input is shown as 00:00.000; 61234 gives "01:01.234".
    if (ms < 0)
        ms = 0;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
        static_cast<long long>((ms / 1000) % 60), static_cast<long long>(ms % 1000));
    return text;
}

void InitFieldCaptions(HintDateFormatter formatter)
{
    auto built = std::make_shared<Captions>();
    built->Formatter = std::move(formatter);
    std::size_t widest = 0;
    for (const auto& [label, field] : kRows) {
        CaptionRow row{Widen(Tr(label)) + u": ", field};
        // History rows do not set the width, since their values start on the next line.
        if (field[0] != 'X')
            widest = std::max(widest, row.Caption.size());
        built->Rows.push_back(std::move(row));
    }
    for (CaptionRow& row : built->Rows)
        if (row.Caption.size() < widest)
            row.Caption.append(widest - row.Caption.size(), u' ');
    std::lock_guard lock(captionsLock);
    captions = std::move(built);
}

std::u16string FileHintText(std::string_view markedName, FileReach reach)
{
    TAPETags tags(std::string(markedName), 3, TAPETags::ModeRead, reach);
    if (!tags.Opened())
        return {};
    // Fewer than three stored fields brings in the container's own tags.
    if (tags.Count() < 3)
        tags.ImportFormatTags();
    if (tags.Count() == 0)
        return {};
    const auto rows = CurrentCaptions();
    std::u16string text;
    for (const CaptionRow& row : rows->Rows) {
        const std::u16string value = RowValue(tags, row.Field, markedName, *rows);
        // Empty or "0" values leave the row out.
        if (value.empty() || value == u"0")
            continue;
        if (!text.empty())
            text += u"\r\n";
        text += row.Caption + value;
    }
    return text;
}

} // namespace zd
