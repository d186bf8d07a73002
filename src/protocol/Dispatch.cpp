/*
 * Maps a command line to its handler through a fixed table and times each command. FindCommand
 * walks the rows in order, matching a whole word or a prefix while ignoring ASCII case.
 * CommandArgument cuts the argument by the row's one-based start and maximum length.
 * DispatchCommand runs the handler, or answers an unknown line, while a CommandTimer reports the
 * elapsed time to the form's metrics.
 */
#include "protocol/Dispatch.hpp"

#include "net/Connection.hpp"
#include "protocol/FileQueries.hpp"
#include "protocol/LibraryCommands.hpp"
#include "protocol/PlaylistTransfer.hpp"
#include "protocol/SettingsReply.hpp"
#include "protocol/Upload.hpp"
#include "common/Texts.hpp"
#include "protocol/Session.hpp"
#include "server/MainForm.hpp"

#include <algorithm>
#include <array>
#include <chrono>

// Handler owners: include your header here and put your handler in your row.

namespace zd {
namespace {

// The first matching row wins. argumentFirst is one-based (8 for the 7-character "Exists="), and 0
// gives no argument.
constexpr std::array<DispatchRow, 12> rows{{
    {"Settings", CommandMatch::WholeLine, 0, 0, &HandleSettings},
    {"Exists=", CommandMatch::Prefix, 8, 260, &HandleExists},
    {"Scheduled=", CommandMatch::Prefix, 11, ToEnd, &HandleScheduled},
    {"WriteTag=", CommandMatch::Prefix, 10, ToEnd, &HandleWriteTag},
    {"GetPLG=", CommandMatch::Prefix, 8, 260, &HandleGetPlaylist},
    {"WritePLG=", CommandMatch::Prefix, 0, 0, &HandleWritePlaylist},
    {"WriteVT=", CommandMatch::Prefix, 9, 260, &HandleWriteVoiceTrack},
    {"WritePL=", CommandMatch::Prefix, 9, 260, &HandleWritePlaylistFile},
    {"FileCheck=", CommandMatch::Prefix, 11, 7, &HandleFileCheck},
    {"FileHint=", CommandMatch::Prefix, 10, 260, &HandleFileHint},
    {"Categories", CommandMatch::WholeLine, 0, 0, &HandleCategories},
    {"Search=", CommandMatch::Prefix, 8, 1023, &HandleSearch},
}};

} // namespace

std::span<const DispatchRow> DispatchTable() noexcept
{
    return rows;
}

const DispatchRow* FindCommand(std::string_view line) noexcept
{
    for (const auto& row : rows) {
        // For a prefix, substr clips a shorter line, so "Exis" is compared with "Exists=" and
        // fails.
        const bool match = row.match == CommandMatch::WholeLine
            ? SameAsciiIgnoringCase(line, row.word)
            : SameAsciiIgnoringCase(line.substr(0, row.word.size()), row.word);
        if (match)
            return &row;
    }
    return nullptr;
}

std::string_view CommandArgument(const DispatchRow& row, std::string_view line) noexcept
{
    // A line no longer than its prefix gives an empty argument; "Exists=a" with start 8 gives "a",
    // at most 260 characters.
    if (row.argumentFirst == 0 || row.argumentFirst > line.size())
        return {};
    return line.substr(row.argumentFirst - 1, row.argumentMax);
}

std::string UnknownCommandReply(std::string_view line)
{
    return "What> " + std::string(line.substr(0, 20));
}

namespace {

// Counts the command and its time when it ends, however it ends.
class CommandTimer {
public:
    CommandTimer(MainForm& form, std::string_view word) noexcept : form_(form), word_(word) {}
    // The destructor runs both on return and when the handler throws, so failed commands are
    // counted too. word_ must outlive the timer, which the table's literals and "unknown" do.
    ~CommandTimer()
    {
        try {
            form_.Metrics().Command(word_, std::chrono::steady_clock::now() - start_);
        } catch (...) {
            // A count that cannot be kept is dropped.
        }
    }
    CommandTimer(const CommandTimer&) = delete;
    CommandTimer& operator=(const CommandTimer&) = delete;

private:
    MainForm& form_;
    std::string_view word_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace

void DispatchCommand(Session& session, std::string_view line)
{
    const DispatchRow* row = FindCommand(line);
    // A row without a handler is answered like an unknown command.
    if (row == nullptr || row->handler == nullptr) {
        CommandTimer timer(session.form, "unknown");
        session.connection.WriteLine(UnknownCommandReply(line));
        return;
    }
    CommandTimer timer(session.form, row->word);
    row->handler(session, CommandArgument(*row, line));
}

} // namespace zd
