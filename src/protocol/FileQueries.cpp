#include "protocol/FileQueries.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <mutex>
#include <vector>

#include "audio/ClientFiles.hpp"
#include "audio/FileDuration.hpp"
#include "audio/FileFacts.hpp"
#include "audio/FileOps.hpp"
#include "audio/MarkedText.hpp"
#include "audio/NativePath.hpp"
#include "audio/info/ByteSource.hpp"
#include "audio/tags/FileHint.hpp"
#include "audio/tags/TAPETags.hpp"
#include "audio/tags/TagText.hpp"
#include "common/DateTime.hpp"
#include "common/DosTime.hpp"
#include "common/MarkedText.hpp"
#include "common/Error.hpp"
#include "common/Numbers.hpp"
#include "common/Texts.hpp"
#include "common/Translate.hpp"
#include "net/Connection.hpp"
#include "net/Limits.hpp"
#include "net/ReadTimeoutScope.hpp"
#include "scheduler/SchedulerSettings.hpp"
#include "server/LocaleFormats.hpp"
#include "server/MainForm.hpp"
#include "server/TContextData.hpp"
#include "server/TUser.hpp"

namespace zd {
namespace {

constexpr std::size_t kHistorySlots = 18;
constexpr std::size_t kHistoryBytes = kHistorySlots * 4;
constexpr std::uint32_t kNearestLimit = 2048; // less than an hour of the same day
constexpr std::int64_t kWeekOfDays = 0x70000; // 7 in the day field of the date half
constexpr std::size_t kFileCheckReplyPiece = 64 * 1024;

std::array<std::uint32_t, kHistorySlots> Slots(std::string_view history) noexcept
{
    std::array<std::uint32_t, kHistorySlots> slots{};
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(history.data()), history.size());
    for (std::size_t i = 0; i < kHistorySlots; ++i)
        slots[i] = LoadLE32(bytes, i * 4);
    return slots;
}

// The login of the session's user, for its change lines.
std::string UserOf(const Session& session)
{
    return session.context.User ? session.context.User->Login : std::string();
}

// The longest value a change line shows; a longer one is cut, marked "...".
constexpr std::size_t kLoggedValueLength = 120;

// A tag value as a change line shows it: text made safe for the log, or
// hexadecimal when it holds bytes that are no text.
std::string LoggedValue(std::string_view value)
{
    const bool binary = std::any_of(value.begin() + (IsMarked(value) ? 1 : 0), value.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    std::string shown;
    if (binary) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        shown = "0x";
        for (const char c : value.substr(0, kLoggedValueLength / 2)) {
            shown += kDigits[static_cast<unsigned char>(c) >> 4];
            shown += kDigits[static_cast<unsigned char>(c) & 0xF];
        }
        return value.size() > kLoggedValueLength / 2 ? shown + "..." : shown;
    }
    shown = ClientText(value.substr(0, kLoggedValueLength));
    return value.size() > kLoggedValueLength ? shown + "..." : "\"" + shown + "\"";
}

// A packed DOS date-time as year-month-day hour:minute.
std::string DosTimeText(std::uint32_t value)
{
    const TDateTimeParts p = DecodeDateTime(DosDateTimeToDateTime(value));
    char when[48];
    std::snprintf(when, sizeof when, "%04d-%02u-%02u %02u:%02u", static_cast<int>(p.Year),
                  static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day), static_cast<unsigned>(p.Hour),
                  static_cast<unsigned>(p.Minute));
    return when;
}

// A scheduling history as a change line shows it: its times, newest first,
// as year-month-day hour:minute; "none" when every slot is empty.
std::string HistoryText(std::string_view history)
{
    if (history.size() != kHistoryBytes)
        return LoggedValue(history);
    std::string text;
    for (const std::uint32_t slot : Slots(history)) {
        if (slot > kSmallestDosDateTime)
            text += (text.empty() ? "" : " ") + DosTimeText(slot);
    }
    return text.empty() ? "none" : text;
}

// The history dates in the session's locale: long date, a comma, short time.
void InitCaptionsOnce(const MainForm& form)
{
    static std::once_flag once;
    std::call_once(once, [&form] {
        const LocaleFormats formats = form.Locale();
        InitFieldCaptions([formats](TDateTime when) {
            const TDateTimeParts p = DecodeDateTime(when);
            std::tm time{};
            time.tm_year = p.Year - 1900;
            time.tm_mon = static_cast<int>(p.Month) - 1;
            time.tm_mday = static_cast<int>(p.Day);
            time.tm_hour = static_cast<int>(p.Hour);
            time.tm_min = static_cast<int>(p.Minute);
            time.tm_sec = static_cast<int>(p.Second);
            time.tm_wday = static_cast<int>((p.DayOfWeek + 1) % 7);
            return FormatDatePicture(formats.LongDateFormat, time, formats) + ", "
                + FormatDatePicture(formats.ShortTimeFormat, time, formats);
        });
    });
}

} // namespace

bool IsTaggableAudioFile(std::string_view markedName)
{
    return IsKnownAudioExtension(markedName);
}

std::string FileCheckLine(std::string_view markedName, std::int64_t now)
{
    const auto real = ClientRealPath(markedName, FileReach::ClientRead);
    if (!real)
        return "0,0,0,0";
    const std::int64_t written = FileLocalDosTime(MarkIfHigh(*real));
    if (written < 0)
        return "0,0,0,0";
    if (written <= now - kWeekOfDays)
        return {};
    TAPETags tags(std::string(markedName), 3, TAPETags::ModeReadShared, FileReach::ClientRead);
    if (tags.IndexOf("Duration") < 0)
        tags.ImportFormatTags();
    const std::string intro = tags.IndexOf("Intro") < 0 ? "-1" : tags.GetField("Intro");
    return tags.GetField("Duration") + "," + tags.GetField("Cue") + "," + tags.GetField("Segue") + "," + intro;
}

void FileCheckReplyTo(std::string_view listLine, std::int64_t now, const std::function<void(std::string&&)>& line)
{
    // Every item but the last gets a line: an item is answered once the next
    // one shows it was not the last.
    std::optional<std::string> held;
    ForEachCommaItem(listLine, [&](std::string&& item) {
        if (held)
            line(FileCheckLine(*held, now) + "\r\n");
        held = std::move(item);
    });
}

std::string FileCheckReply(std::string_view listLine, std::int64_t now)
{
    std::string reply;
    FileCheckReplyTo(listLine, now, [&reply](std::string&& line) { reply += line; });
    return reply;
}

bool ChangeScheduledHistory(std::string& history, std::string_view mode, std::uint32_t time) noexcept
{
    if (history.size() != kHistoryBytes)
        return false;
    auto slots = Slots(history);
    const auto before = slots;
    if (mode == "1") {
        for (std::size_t i = 0; i < kHistorySlots; ++i) {
            if (slots[i] < time) {
                for (std::size_t j = kHistorySlots - 1; j > i; --j)
                    slots[j] = slots[j - 1];
                slots[i] = time;
                break;
            }
        }
    } else if (mode == "2") {
        std::size_t best = kHistorySlots;
        std::uint32_t bestDiff = kNearestLimit;
        for (std::size_t i = 0; i < kHistorySlots; ++i) {
            const std::uint32_t diff = slots[i] > time ? slots[i] - time : time - slots[i];
            if (diff < bestDiff) {
                best = i;
                bestDiff = diff;
            }
        }
        if (best < kHistorySlots) {
            for (std::size_t j = best; j + 1 < kHistorySlots; ++j)
                slots[j] = slots[j + 1];
            slots[kHistorySlots - 1] = kSmallestDosDateTime;
        }
    }
    if (slots == before)
        return false;
    for (std::size_t i = 0; i < kHistorySlots; ++i)
        StoreLE32(reinterpret_cast<std::uint8_t*>(history.data()) + i * 4, slots[i]);
    return true;
}

void HandleExists(Session& session, std::string_view argument)
{
    session.connection.WriteLine(ClientRealPath(argument, FileReach::ClientRead) ? "1" : "0");
}

void HandleFileCheck(Session& session, std::string_view argument)
{
    const std::int32_t length = TextToIntDef0(argument);
    if (length <= 0)
        return;
    Connection& connection = session.connection;
    const ReadTimeoutScope timeout(connection, limits::kFileCheckTimeout);
    const std::optional<std::string> list = connection.ReadLine(static_cast<std::size_t>(length) + 2);
    // The reply goes out in pieces as the items are answered, so a long list
    // costs its own bytes and one piece.
    std::string piece;
    FileCheckReplyTo(list.value_or(std::string()), NowUtcDosDateTime(), [&](std::string&& line) {
        // A dropped connection (the server closing, an operator's
        // "Disconnect") ends the list after the file at hand.
        if (connection.IsClosed())
            throw ConnectionClosedError();
        piece += line;
        if (piece.size() >= kFileCheckReplyPiece) {
            connection.Write(piece);
            piece.clear();
        }
    });
    if (!piece.empty())
        connection.Write(piece);
}

void HandleFileHint(Session& session, std::string_view argument)
{
    InitCaptionsOnce(session.form);
    const std::string text
        = IsClientFileName(argument) ? WideToMarked(FileHintText(argument, FileReach::ClientRead)) : std::string();
    session.connection.WriteLine(std::to_string(text.size()));
    session.connection.Write(text);
}

void HandleScheduled(Session& session, std::string_view argument)
{
    const std::vector<std::string> items = SplitCommaList(argument);
    if (items.size() != 3 || !IsClientFileName(items[2]) || !IsTaggableAudioFile(items[2]))
        return;
    // Packed DOS date-times of 2044 on pass the 32-bit signed range.
    const auto time = static_cast<std::uint32_t>(TextToInt64Def0(items[1]));
    TAPETags tags(items[2], 3, TAPETags::ModeReadWrite, FileReach::ClientWrite);
    if (!tags.Opened())
        return;
    std::string history = tags.GetField("XLastScheduled");
    if (history.size() != kHistoryBytes)
        return;
    const std::string previous = history;
    ChangeScheduledHistory(history, items[0], time);
    tags.UpdateField("XLastScheduled", history);
    if (tags.Count() < 3)
        tags.ImportFormatTags();
    if (tags.Modified())
        tags.WriteTags();
    // What a client changed in a song's history, so the operator can see
    // and undo it.
    if (history != previous && !tags.Error())
        session.form.LogEvent(TrFormat("User %0:s changed %1:s of %2:s (mode %3:s, %4:s); it was %5:s",
                                       {UserOf(session), "XLastScheduled", ClientText(items[2]),
                                        ClientText(items[0]), DosTimeText(time),
                                        HistoryText(previous)}));
}

void HandleWriteTag(Session& session, std::string_view argument)
{
    std::vector<std::string> pieces;
    BreakAtChar(pieces, argument, '\x1F');
    std::string reply = "Fail";
    // A name of 2 or more characters that cannot be a key is a failed write;
    // only a shorter one raises (in SetField) and ends the connection.
    const bool usableName = pieces.size() == 3 && (pieces[1].size() < 2 || IsValidTagName(pieces[1]));
    if (usableName && IsClientFileName(pieces[0]) && IsTaggableAudioFile(pieces[0])) {
        TAPETags tags(pieces[0], 3, TAPETags::ModeReadWrite, FileReach::ClientWrite);
        if (tags.Opened()) {
            const std::string previous = tags.GetField(pieces[1]);
            tags.SetField(pieces[1], pieces[2]);
            tags.WriteTags();
            // A file that could only be read, or a write that failed, is no success.
            if (!tags.ReadOnly() && !tags.Error()) {
                reply = "OK";
                // Every change a client makes is on record, with the value
                // it replaced.
                session.form.LogEvent(TrFormat("User %0:s changed %1:s of %2:s to %3:s; it was %4:s",
                                               {UserOf(session), ClientText(pieces[1]), ClientText(pieces[0]),
                                                LoggedValue(pieces[2]), LoggedValue(previous)}));
            }
        }
    }
    session.connection.WriteLine(reply);
}

} // namespace zd
