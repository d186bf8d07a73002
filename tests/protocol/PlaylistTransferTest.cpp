/*
 * Tests the two playlist exchanges over a real socket pair. GetPlaylist sends the playlist's size
 * line, waits for the client's answer and sends the content only on "OK"; a refused name, a
 * missing or empty playlist, or a failed open gets "-1". WritePlaylist reads a size line and that
 * many body bytes, hands them to the save and writes its replies, then restores the connection's
 * read time-out. The client's bytes are sent before each call, so the server finds them already
 * waiting in the socket.
 */
#include "PlaylistTestSupport.hpp"

#include "audio/TVRNFileStream.hpp"
#include "protocol/PlaylistTransfer.hpp"

#include <gmock/gmock.h>

#include <thread>

namespace zd::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// 22 bytes, so an accepted download starts with the line "22".
const std::string kPlaylist = "H1\r\nB,a\r\na1\r\nB,b\r\nb1\r\n";
const PlaylistRetry kQuickRetry{2, std::chrono::milliseconds(10)};

struct DownloadCase {
    const char* what;
    friend void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.what; }
    std::string name;
    std::string answer;  // what the client sends after the size line
    std::string wire;    // what the server writes
    std::string logged;  // the log line ("" = nothing logged)
};

class PlaylistDownload : public CommandExchangeCases<DownloadCase> {};

TEST_P(PlaylistDownload, RepliesAsTheClientAnswers)
{
    const auto& param = GetParam();
    // The names cover a plain playlist, an empty one, a UTF-8 name and one with a DEL byte inside
    // it.
    folder.Write("list.plg", kPlaylist);
    folder.Write("empty.plg", "");
    folder.Write("\xC3\xA9t\xC3\xA9.plg", "B,\xC3\xA9t\xC3\xA9\r\n");
    folder.Write("li\x7Fst.plg", kPlaylist);
    // Queued before the call; the server reads it after writing the size line.
    pair.Send(param.answer);

    GetPlaylist(host, *pair.server, *user, folder.Folder(), param.name, kQuickRetry);

    // ReceiveAll closes the server side first, so this is everything the exchange wrote.
    EXPECT_EQ(pair.ReceiveAll(), param.wire);
    if (!param.logged.empty())
        EXPECT_THAT(host.Lines(), ElementsAre(param.logged));
    else
        EXPECT_THAT(host.Lines(), IsEmpty());
    // No case leaves the playlist open or changes its content.
    EXPECT_EQ(user->PlaylistStream, nullptr);
    EXPECT_EQ(folder.Read("list.plg"), kPlaylist);
}

// The name is matched in any letter case. A leading 0x7F byte is dropped when finding the file but
// kept in the log, while a DEL or control byte anywhere else refuses the name and shows as ? in
// the log. A missing or empty playlist gets "-1" with no log line, and any answer other than
// exactly "OK" gets the size line followed by "-1".
INSTANTIATE_TEST_SUITE_P(
    Answers, PlaylistDownload,
    ::testing::Values(
        DownloadCase{"accepted", "list.plg", "OK\r\n", std::to_string(kPlaylist.size()) + "\r\n" + kPlaylist,
                     "User bob retrieving list.plg"},
        DownloadCase{"found by another letter case", "LIST.PLG", "OK\r\n", std::to_string(kPlaylist.size()) + "\r\n" + kPlaylist,
                     "User bob retrieving LIST.PLG"},
        DownloadCase{"a marked name", "\x7F" "\xC3\xA9t\xC3\xA9.plg", "OK\r\n", "9\r\nB,\xC3\xA9t\xC3\xA9\r\n",
                     "User bob retrieving \x7F" "\xC3\xA9t\xC3\xA9.plg"},
        DownloadCase{"a DEL byte makes the name refused and reaches the log as ?", "li\x7Fst.plg", "", "-1\r\n",
                     "User bob attempt to modifiy li?st.plg failed.\r\n     Invalid file name"},
        DownloadCase{"control bytes of a refused name reach the log as ?", "..\\x\x1b[2J\r\n     y.plg", "",
                     "-1\r\n", "User bob attempt to modifiy ..\\x?[2J??     y.plg failed.\r\n     Invalid file name"},
        DownloadCase{"ok in lower case is refused", "list.plg", "ok\r\n", std::to_string(kPlaylist.size()) + "\r\n-1\r\n", ""},
        DownloadCase{"missing playlist", "none.plg", "", "-1\r\n", ""},
        DownloadCase{"empty playlist", "empty.plg", "", "-1\r\n", ""},
        DownloadCase{"a name with a folder", "..\\list.plg", "", "-1\r\n",
                     "User bob attempt to modifiy ..\\list.plg failed.\r\n     Invalid file name"},
        DownloadCase{"a name with a drive", "c:list.plg", "", "-1\r\n",
                     "User bob attempt to modifiy c:list.plg failed.\r\n     Invalid file name"},
        DownloadCase{"not a playlist", "VTUsers.log", "", "-1\r\n",
                     "User bob attempt to modifiy VTUsers.log failed.\r\n     Invalid file name"},
        DownloadCase{"a backup", "list.bak", "", "-1\r\n",
                     "User bob attempt to modifiy list.bak failed.\r\n     Invalid file name"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

class PlaylistDownloadJournal : public CommandExchange {};

// When a journal sits beside a torn playlist, the client receives the journal's full 22 bytes
// rather than the torn text.
TEST_F(PlaylistDownloadJournal, AJournalThatOutlivedItsSaveIsWhatTheClientGets)
{
    folder.Write("list.plg", "H1\r\nB,a\r\ntorn");
    folder.Write("list.plg.zdjournal", kPlaylist);
    pair.Send("OK\r\n");

    GetPlaylist(host, *pair.server, *user, folder.Folder(), "list.plg", kQuickRetry);

    EXPECT_EQ(pair.ReceiveAll(), std::to_string(kPlaylist.size()) + "\r\n" + kPlaylist);
}

class PlaylistDownloadLock : public CommandExchange {};

// An exclusive open held elsewhere makes the download fail once its retries are used up: the
// client gets "-1" and the log records the open error.
TEST_F(PlaylistDownloadLock, PlaylistBeingSavedRepliesMinusOneAndLogs)
{
    folder.Write("list.plg", kPlaylist);
    TVRNFileStream saving(folder.File("list.plg"), kOpenReadWrite | kShareExclusive);

    GetPlaylist(host, *pair.server, *user, folder.Folder(), "list.plg", kQuickRetry);

    EXPECT_EQ(pair.ReceiveAll(), "-1\r\n");
    ASSERT_EQ(host.Lines().size(), 1u);
    EXPECT_THAT(host.Lines()[0], StartsWith("User bob attempt to modifiy list.plg failed.\r\n     EFOpenError: "));
}

// sent holds the client's bytes, endSending closes the client's side afterwards, wire is what the
// server writes, and content is the playlist afterwards.
struct SaveFramingCase {
    const char* what;
    friend void PrintTo(const SaveFramingCase& c, std::ostream* os) { *os << c.what; }
    std::string sent;
    bool endSending;
    std::string wire;
    std::string content;
};

class PlaylistSaveFraming : public CommandExchangeCases<SaveFramingCase> {};

TEST_P(PlaylistSaveFraming, SizeLineBodyAndReply)
{
    const auto& param = GetParam();
    folder.Write("list.plg", kPlaylist);
    pair.Send(param.sent);
    if (param.endSending)
        pair.EndSending();

    WritePlaylist(host, *pair.server, *user, folder.Folder(), kQuickRetry);

    // Whatever happens to the body, the read time-out is back at its default afterwards.
    EXPECT_EQ(pair.server->ReadTimeout(), Connection::kDefaultReadTimeout);
    EXPECT_EQ(pair.ReceiveAll(), param.wire);
    EXPECT_EQ(folder.Read("list.plg"), param.content);
}

// 30 bytes: a header, one line for block 1 and an end marker that counts it.
const std::string kBody = "00-1list.plg\r\n0001new\r\n99991\r\n";

// A size that is zero, not a number or negative ends the exchange with nothing written. A body cut
// short when the client stops sending gets only the first "OK", and the playlist stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Exchanges, PlaylistSaveFraming,
    ::testing::Values(
        SaveFramingCase{"saved", std::to_string(kBody.size()) + "\r\n" + kBody, false, "OK\r\nOK\r\n",
                        "H1\r\nB,a\r\na1\r\nB,b\r\nnew\r\n"},
        SaveFramingCase{"size zero", "0\r\n" + kBody, false, "", kPlaylist},
        SaveFramingCase{"size not a number", "12a\r\n" + kBody, false, "", kPlaylist},
        SaveFramingCase{"negative size", "-4\r\n" + kBody, false, "", kPlaylist},
        SaveFramingCase{"body shorter than announced",
                        std::to_string(kBody.size() + 10) + "\r\n" + kBody, true, "OK\r\n", kPlaylist}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

class PlaylistSaveFramingNext : public CommandExchange {};

// Only the announced number of bytes is taken as the body, so a command sent right after it is
// still there for the next ReadLine.
TEST_F(PlaylistSaveFramingNext, FollowingCommandIsReadAfterTheBody)
{
    folder.Write("list.plg", kPlaylist);
    pair.Send(std::to_string(kBody.size()) + "\r\n" + kBody + "Settings\r\n");

    WritePlaylist(host, *pair.server, *user, folder.Folder(), kQuickRetry);

    EXPECT_EQ(pair.server->ReadLine(), "Settings");
}

TEST_F(PlaylistSaveFramingNext, TimeOutBoundsEachWaitNotTheWholeBody)
{
    // A slow link: the body comes in pieces, each well within the time-out,
    // together taking longer than it.
    folder.Write("list.plg", kPlaylist);
    const std::chrono::milliseconds timeout(600);
    const std::size_t pieces = 5;
    std::thread client([&] {
        pair.Send(std::to_string(kBody.size()) + "\r\n");
        // With the 30-byte body, pieces of 30 / 5 + 1 = 7 bytes go out at offsets 0, 7, 14, 21 and
        // 28, each after a 200 ms wait, about 1 s in all against a 600 ms time-out.
        const auto piece = kBody.size() / pieces + 1;
        for (std::size_t start = 0; start < kBody.size(); start += piece) {
            std::this_thread::sleep_for(timeout / 3);
            pair.Send(kBody.substr(start, piece));
        }
    });

    // The time-out passed in bounds each read on its own, so the slow body is still taken in and
    // saved.
    WritePlaylist(host, *pair.server, *user, folder.Folder(), kQuickRetry, timeout);
    client.join();

    // Afterwards the connection is back on its default time-out.
    EXPECT_EQ(pair.server->ReadTimeout(), Connection::kDefaultReadTimeout);
    EXPECT_EQ(pair.ReceiveAll(), "OK\r\nOK\r\n");
    EXPECT_EQ(folder.Read("list.plg"), "H1\r\nB,a\r\na1\r\nB,b\r\nnew\r\n");
}

} // namespace
} // namespace zd::testing
