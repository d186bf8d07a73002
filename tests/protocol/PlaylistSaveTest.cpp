/*
 * Tests SavePlaylistBody, which merges a client body into a playlist split into blocks, each
 * starting with a "B," line after the head lines. A body opens with a header of "00-1" and the
 * playlist name. Its block lines use their first four characters as the number of the block they
 * go into, and it closes with "9999" and the count of handled block lines. The tests cover replies
 * and resulting content, name checks, locking, the journal guarding a save in progress, the
 * backup, the size cap, the free-space reserve, restoring at session end, and the line splitting
 * and classifying the merge relies on.
 */
#include "PlaylistTestSupport.hpp"

#include "audio/TVRNFileStream.hpp"
#include "net/Limits.hpp"
#include "protocol/PlaylistMerge.hpp"
#include "protocol/PlaylistTransfer.hpp"

#include <gmock/gmock.h>

#include <filesystem>
#include <thread>

namespace zd::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Three blocks, numbered 0 to 2, after two head lines.
const std::string kOld = "H1\r\nH2\r\nB,a\r\na1\r\na2\r\nB,b\r\nb1\r\nB,c\r\nc1\r\n";
// Kept small so a save that meets a locked playlist gives up fast; the session-end test passes a
// larger retry so it can outlast a lock held for 100 ms.
const PlaylistRetry kQuickRetry{2, std::chrono::milliseconds(10)};

// Every line gets the end, the last one too, so Lines({"a"}, "\n") is "a\n".
std::string Lines(std::initializer_list<std::string_view> lines, std::string_view end = "\r\n")
{
    std::string text;
    for (const auto line : lines) {
        text += line;
        text += end;
    }
    return text;
}

// One table row: the body sent, the expected reply, the playlist content afterwards and what the
// log should show.
struct MergeCase {
    const char* what;
    // Lets gtest name a failing row by its description rather than by its bytes.
    friend void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.what; }
    std::string body;
    std::string reply;
    std::string content; // the playlist afterwards
    // Set where a failed save writes the old content back, which logs the "File restored" line.
    bool restoredLogged = false;
    // A run of neighbouring blocks is joined by a dash and separate blocks by a comma and space,
    // as in "0-2" or "0, 2"; "-" means no block changed.
    std::string blocks = {}; // the blocks a successful save logs as changed
};

class PlaylistMergeCases : public ::testing::TestWithParam<MergeCase> {};

TEST_P(PlaylistMergeCases, SaveGivesContentAndReply)
{
    const auto& param = GetParam();
    TempFolder folder;
    folder.Write("list.plg", kOld);
    RecordingHost host;
    auto user = TestUser();

    // Each run starts from kOld with a fresh user and host.
    const auto reply = SavePlaylistBody(host, *user, folder.Folder(), param.body, kQuickRetry);

    EXPECT_EQ(reply, param.reply);
    EXPECT_EQ(folder.Read("list.plg"), param.content);
    // Whatever the outcome, the save leaves the user's playlist closed and its stream released.
    EXPECT_FALSE(user->PlaylistOpen);
    EXPECT_EQ(user->PlaylistStream, nullptr);
    const auto lines = host.Lines();
    const bool restored = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line == "**** User bob error updating PLG. File restored";
    });
    EXPECT_EQ(restored, param.restoredLogged);
    // A save that went through names the blocks it changed; no other does.
    const auto changed = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("User bob changed blocks ");
    });
    // Only an "OK" reply comes with the changed-blocks line; error replies such as a count or
    // "Size=0" never do.
    if (param.reply == "OK") {
        ASSERT_NE(changed, lines.end());
        EXPECT_EQ(*changed, "User bob changed blocks " + param.blocks + " of list.plg");
    } else {
        EXPECT_EQ(changed, lines.end());
    }
    // Saved or written back, the journal has gone.
    EXPECT_FALSE(folder.Exists("list.plg.zdjournal"));
}

// Each block line replaces the whole body of its block, and the 9999 line must count the handled
// lines. A count that differs is sent back as the reply and the old content is written back. A
// body with no end marker replies "Size=0", and so does one with no header. Bytes after a NUL and
// lines after the marker are dropped. A block number past the last block appends its lines at the
// end of the file without a new "B," line.
INSTANTIATE_TEST_SUITE_P(
    Bodies, PlaylistMergeCases,
    ::testing::Values(
        MergeCase{"block 1 replaced, bytes after a NUL ignored",
                  Lines({"00-1list.plg", "0001x1", "0001x2", "99992"}) + std::string("\0" "0002zz\r\n", 9),
                  "OK", "H1\r\nH2\r\nB,a\r\na1\r\na2\r\nB,b\r\nx1\r\nx2\r\nB,c\r\nc1\r\n", false, "1"},
        MergeCase{"blocks 0 and 2 replaced, LF line ends, last line without end",
                  Lines({"00-1list.plg", "0000y1", "0002z1"}, "\n") + "99992",
                  "OK", "H1\r\nH2\r\nB,a\r\ny1\r\nB,b\r\nb1\r\nB,c\r\nz1\r\n", false, "0, 2"},
        MergeCase{"a block beyond the end is appended",
                  Lines({"00-1list.plg", "0005n1", "99991"}), "OK", kOld + "n1\r\n", false, "5"},
        MergeCase{"a prefix that is not a number names block 0; a negative one is ignored",
                  Lines({"00-1list.plg", "xxxxq1", "-001zz", "99991"}), "OK",
                  "H1\r\nH2\r\nB,a\r\nq1\r\nB,b\r\nb1\r\nB,c\r\nc1\r\n", false, "0"},
        MergeCase{"a wrong count writes the old content back and replies the count",
                  Lines({"00-1list.plg", "0001x1", "99995"}), "5", kOld, true},
        MergeCase{"a body without its end marker writes the old content back",
                  Lines({"00-1list.plg", "0001x1", "0001x2"}), "Size=0", kOld, true},
        MergeCase{"neighbouring blocks are logged as one range",
                  Lines({"00-1list.plg", "0000y", "0001x", "0002z", "99993"}), "OK",
                  "H1\r\nH2\r\nB,a\r\ny\r\nB,b\r\nx\r\nB,c\r\nz\r\n", false, "0-2"},
        MergeCase{"lines after the end marker are not handled",
                  Lines({"00-1list.plg", "99990", "0001x1"}), "OK", kOld, false, "-"},
        MergeCase{"a body without header changes nothing",
                  Lines({"0001x1", "99991"}), "Size=0", kOld},
        MergeCase{"a header naming a missing playlist",
                  Lines({"00-1other.plg", "0001x1", "99991"}), "1", kOld},
        MergeCase{"a header naming a file outside the folder",
                  Lines({"00-1..\\list.plg", "0001x1", "99991"}), "1", kOld},
        MergeCase{"a later header first writes back the playlist left open",
                  Lines({"00-1list.plg", "0001x1", "00-1other.plg", "0001x2", "99991"}), "1", kOld,
                  true}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Names that leave the folder, reach into a subfolder, are not .plg files or have nothing before
// .plg are refused: the reply is "1", one log line records the refusal, and neither the playlist
// nor the backup changes.
TEST(PlaylistSave, HeaderNamingAFileOutsideTheFolderOrNoPlaylistIsLogged)
{
    TempFolder folder;
    folder.Write("list.plg", kOld);
    folder.Write("list.bak", kOld);
    for (const std::string name : {"..\\list.plg", "sub/list.plg", "..", "list.bak", ".plg"}) {
        SCOPED_TRACE(name);
        RecordingHost host;
        auto user = TestUser();

        EXPECT_EQ(SavePlaylistBody(host, *user, folder.Folder(), Lines({"00-1" + name, "0001x1", "99991"}),
                                   kQuickRetry),
                  "1");

        EXPECT_THAT(host.Lines(),
                    ElementsAre("User bob attempt to modifiy " + name + " failed.\r\n     Invalid file name"));
        EXPECT_EQ(folder.Read("list.plg"), kOld);
        EXPECT_EQ(folder.Read("list.bak"), kOld);
    }
}

// The journal holds the old content while the playlist is rewritten, and it is first written under
// a .zdpart name. When that create fails, the save stops with the error as its reply and logs the
// same text.
TEST(PlaylistSave, AJournalThatCannotBeWrittenStopsTheSaveBeforeThePlaylistChanges)
{
    TempFolder folder;
    folder.Write("list.plg", kOld);
    // A folder where the temporary journal would go makes its create fail.
    std::filesystem::create_directory(folder.Path() / "list.plg.zdjournal.zdpart");
    RecordingHost host;
    auto user = TestUser();

    const auto reply = SavePlaylistBody(host, *user, folder.Folder(),
                                        Lines({"00-1list.plg", "0001x1", "99991"}), kQuickRetry);

    EXPECT_THAT(reply, ::testing::StartsWith("EFCreateError: Cannot create file"));
    // The failure comes before the rewrite, so nothing needs restoring and the old content stays
    // as it was.
    EXPECT_EQ(folder.Read("list.plg"), kOld);
    EXPECT_FALSE(folder.Exists("list.plg.zdjournal"));
    EXPECT_THAT(host.Lines(), ElementsAre("**** User bob error updating PLG. " + reply));
    EXPECT_EQ(user->PlaylistStream, nullptr);
}

// A journal beside the playlist is taken as the content from before an unfinished save. It is
// written back over the torn playlist, logged and removed, and the new save is then merged into
// that content.
TEST(PlaylistSave, ASaveBuildsOnAJournalThatOutlivedItsSave)
{
    TempFolder folder;
    folder.Write("list.plg", "H1\r\nH2\r\nB,a\r\ntorn");
    folder.Write("list.plg.zdjournal", kOld);
    RecordingHost host;
    auto user = TestUser();

    EXPECT_EQ(SavePlaylistBody(host, *user, folder.Folder(), Lines({"00-1list.plg", "0001x1", "99991"}),
                               kQuickRetry),
              "OK");

    // Block 1 of the journal's content is replaced; the torn text plays no part.
    EXPECT_EQ(folder.Read("list.plg"), "H1\r\nH2\r\nB,a\r\na1\r\na2\r\nB,b\r\nx1\r\nB,c\r\nc1\r\n");
    EXPECT_FALSE(folder.Exists("list.plg.zdjournal"));
    // The restore is logged before the open, so it happens ahead of the new save.
    EXPECT_THAT(host.Lines(), ElementsAre("Restored " + folder.Folder() + "list.plg as it was before an unfinished save",
                                          "User bob opened list.plg", "User bob saved list.plg",
                                          "User bob changed blocks 1 of list.plg"));
}

// The old content is copied to list.bak only when it is larger than 100 bytes; at exactly 100 no
// backup appears.
TEST(PlaylistSave, BackupOnlyForFilesOverHundredBytes)
{
    for (const std::size_t size : {std::size_t{100}, std::size_t{101}}) {
        SCOPED_TRACE(size);
        TempFolder folder;
        // Five bytes of "B,a\r\n", size - 7 filler bytes and a two-byte line end: for a size of
        // 100 that is 5 + 93 + 2.
        const std::string old = "B,a\r\n" + std::string(size - 7, 'x') + "\r\n";
        ASSERT_EQ(old.size(), size);
        folder.Write("list.plg", old);
        RecordingHost host;
        auto user = TestUser();

        EXPECT_EQ(SavePlaylistBody(host, *user, folder.Folder(),
                                   Lines({"00-1list.plg", "0000new", "99991"}), kQuickRetry),
                  "OK");

        EXPECT_EQ(folder.Read("list.plg"), "B,a\r\nnew\r\n");
        EXPECT_EQ(folder.Exists("list.bak"), size > 100);
        if (size > 100) {
            EXPECT_EQ(folder.Read("list.bak"), old);
        }
        EXPECT_THAT(host.Lines(), ElementsAre("User bob opened list.plg", "User bob saved list.plg",
                                              "User bob changed blocks 0 of list.plg"));
    }
}

// Another open stream that denies writes makes the save's open fail once its retries are used up.
// The reply is "0", and the log holds the open error with the in-use text.
TEST(PlaylistSave, LockedPlaylistRepliesZeroAndLogs)
{
    TempFolder folder;
    folder.Write("list.plg", kOld);
    // Held until the end of the test, so every retry meets the lock.
    TVRNFileStream other(folder.File("list.plg"), kOpenRead | kShareDenyWrite);
    RecordingHost host;
    auto user = TestUser();

    EXPECT_EQ(SavePlaylistBody(host, *user, folder.Folder(),
                               Lines({"00-1list.plg", "0001x1", "99991"}), kQuickRetry),
              "0");

    EXPECT_EQ(folder.Read("list.plg"), kOld);
    ASSERT_EQ(host.Lines().size(), 1u);
    EXPECT_THAT(host.Lines()[0], ::testing::StartsWith("User bob attempt to modifiy list.plg failed.\r\n     EFOpenError: "));
    EXPECT_THAT(host.Lines()[0], HasSubstr(kFileInUseText));
}

// Mimics a connection lost halfway through a save: the playlist is opened and locked, the old
// lines are kept on the user, and the file is cut down to a partial write.
TEST(PlaylistSave, SessionEndWritesBackHalfSavedPlaylist)
{
    TempFolder folder;
    folder.Write("list.plg", kOld);
    RecordingHost host;
    auto user = TestUser();
    ASSERT_TRUE(OpenPlaylistLocked(host, *user, folder.File("list.plg"),
                                   kOpenReadWrite | kShareExclusive));
    // These kept lines are what the restore writes back; getting kOld back byte for byte shows
    // that its CRLF ends survive the round trip.
    user->OldPlaylistLines = ReadPlaylistLines(kOld);
    user->PlaylistStream->SetSize(0);
    user->PlaylistStream->Write(std::string_view("H1\r\nhalf"));

    // The restore reports "File restored", closes the stream and clears the kept lines.
    EXPECT_EQ(RestorePlaylistAtSessionEnd(host, *user), "File restored");
    EXPECT_EQ(folder.Read("list.plg"), kOld);
    EXPECT_EQ(user->PlaylistStream, nullptr);
    EXPECT_THAT(user->OldPlaylistLines, IsEmpty());
    // With nothing left open, a second call has nothing to restore and returns no text.
    EXPECT_EQ(RestorePlaylistAtSessionEnd(host, *user), std::nullopt);
}

// A session that ends while its save still waits for the lock must leave that save alone: the
// restore returns nothing, and the save finishes once the lock is released.
TEST(PlaylistSave, SessionEndDuringASaveLeavesItToTheSavingThread)
{
    TempFolder folder;
    folder.Write("list.plg", kOld);
    RecordingHost host;
    auto user = TestUser();
    std::string reply;
    std::thread saving;
    {
        // Denies writes for as long as this block runs, so the saving thread keeps retrying until
        // the block closes.
        TVRNFileStream scheduler(folder.File("list.plg"), kOpenRead | kShareDenyWrite);
        // Given a larger retry than kQuickRetry, so the save keeps waiting through the 100 ms the
        // lock is held.
        saving = std::thread([&] {
            reply = SavePlaylistBody(host, *user, folder.Folder(), Lines({"00-1list.plg", "0002z", "99991"}),
                                     PlaylistRetry{100, std::chrono::milliseconds(10)});
        });
        // Gives the thread time to start the save and meet the lock before the session ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The connection ends (a forced disconnect) while its save waits for the playlist.
        EXPECT_EQ(RestorePlaylistAtSessionEnd(host, *user), std::nullopt);
    }
    // Joined only after the block has closed the other stream, which is what lets the save
    // through.
    saving.join();
    EXPECT_EQ(reply, "OK");
    // Block 2 is replaced as asked, so the session end wrote nothing over the save.
    EXPECT_EQ(folder.Read("list.plg"), "H1\r\nH2\r\nB,a\r\na1\r\na2\r\nB,b\r\nb1\r\nB,c\r\nz\r\n");
    EXPECT_EQ(user->PlaylistStream, nullptr);
}

TEST(PlaylistBodyLines, SplitAndClassify)
{
    // CRLF, LF and a lone CR each end a line. A final end does not start an extra empty line, but
    // two CRs in a row give one.
    EXPECT_THAT(SplitPlaylistLines("a\r\nb\nc\rd"), ElementsAre("a", "b", "c", "d"));
    EXPECT_THAT(SplitPlaylistLines("a\r\n\r\n"), ElementsAre("a", ""));
    EXPECT_THAT(SplitPlaylistLines("a\rb\r\rc\nd\r"), ElementsAre("a", "b", "", "c", "d"));
    EXPECT_THAT(SplitPlaylistLines("\n\r\n"), ElementsAre("", ""));
    // An empty text has no lines at all.
    EXPECT_THAT(SplitPlaylistLines(""), IsEmpty());

    struct Row {
        std::string_view line;
        BodyLineKind kind;
        int number;
        std::string_view rest;
    };
    // The first four characters decide the kind: "00-1" is a header, "9999" the end marker, and
    // any other number a block. Spaces before the digits are allowed, and a line too short for a
    // number is block 0 with nothing after it.
    for (const Row& row : {Row{"00-1list.plg", BodyLineKind::Header, 0, "list.plg"},
                           Row{"99997", BodyLineKind::EndMarker, 9999, "7"},
                           Row{"0012B,x", BodyLineKind::Block, 12, "B,x"},
                           Row{"  3 line", BodyLineKind::Block, 3, "line"},
                           Row{"abc", BodyLineKind::Block, 0, ""}}) {
        SCOPED_TRACE(row.line);
        const auto line = ClassifyBodyLine(row.line);
        EXPECT_EQ(line.kind, row.kind);
        EXPECT_EQ(line.number, row.number);
        EXPECT_EQ(line.rest, row.rest);
    }
    // The text after the number is cut to 8191 bytes: 9000 are sent and 8191 are kept.
    const std::string longLine = "0001" + std::string(9000, 'r');
    EXPECT_EQ(ClassifyBodyLine(longLine).rest.size(), 8191u);
}

// The largest playlist a save may leave, to the byte: a save beyond it
// fails with the write error and the playlist stays as it was; a playlist
// already beyond it is not taken in at all.
TEST(PlaylistSave, APlaylistNeverGrowsBeyondTheLargestASaveMayLeave)
{
    const std::size_t cap = limits::kMaxPlaylistSize;
    const std::string tooLarge = "EWriteError: File too large: a playlist holds at most " + std::to_string(cap) + " bytes";
    // An old playlist of one block and `size` bytes in all.
    const auto oldOf = [](std::size_t size) { return "B,a\r\n" + std::string(size - 7, 'o') + "\r\n"; };
    std::string appended; // 3200 client lines for block 1, 8002 bytes each in the playlist
    // The many-lines case adds 3200 × 8002 = 25,606,400 bytes to a file of 40 MiB.
    for (int i = 0; i < 3200; ++i)
        appended += "0001" + std::string(8000, 'n') + "\r\n";
    struct Case {
        const char* what;
        std::string old;
        std::string body;
        std::string reply;
    };
    // Appending 100 y's adds 102 bytes with the line end, so an old file of cap - 102 ends at
    // exactly cap and one of cap - 101 at cap + 1. A playlist already over the cap is refused even
    // though this save would shrink it.
    const Case cases[] = {
        {"exactly the largest", oldOf(cap - 102), Lines({"00-1list.plg", "0001" + std::string(100, 'y'), "99991"}), "OK"},
        {"one byte beyond", oldOf(cap - 101), Lines({"00-1list.plg", "0001" + std::string(100, 'y'), "99991"}), tooLarge},
        {"grown by many lines", oldOf(40u << 20), Lines({"00-1list.plg"}) + appended + Lines({"99993200"}), tooLarge},
        {"already beyond", oldOf(cap + 1), Lines({"00-1list.plg", "0000x", "99991"}), tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        folder.Write("list.plg", c.old);
        RecordingHost host;
        auto user = TestUser();

        EXPECT_EQ(SavePlaylistBody(host, *user, folder.Folder(), c.body, kQuickRetry), c.reply);

        const std::string after = folder.Read("list.plg");
        // Neither success nor failure leaves the file above the cap unless it was already over it.
        EXPECT_LE(after.size(), std::max(cap, c.old.size()));
        if (c.reply == "OK") {
            // Only the first case expects success, and it lands exactly on the cap.
            EXPECT_EQ(after.size(), cap);
        } else {
            // A failed save leaves every byte of the old content in place.
            EXPECT_TRUE(after == c.old);
            EXPECT_THAT(host.Lines(), ::testing::Contains("**** User bob error updating PLG. " + tooLarge));
        }
        EXPECT_FALSE(folder.Exists("list.plg.zdjournal"));
        EXPECT_EQ(user->PlaylistStream, nullptr);
    }
}

// A save that fails after the playlist was rewritten puts back its content
// byte for byte: LF line ends and a last line without one stay so, which
// also keeps a playlist at the largest from growing on its way back.
TEST(PlaylistSave, AFailedSaveLeavesTheLineEndsAsTheyWere)
{
    // Mixed LF, CRLF and CR ends and no final end: the restore has to reproduce each of them
    // exactly.
    const std::string old = "H1\nB,a\na1\r\nB,b\rb1";
    // One body has a wrong count and the other lacks the end marker; both fail after the rewrite
    // and so force the restore.
    for (const std::string& body : {Lines({"00-1list.plg", "0001x1", "99995"}), Lines({"00-1list.plg", "0001x1"})}) {
        SCOPED_TRACE(body);
        TempFolder folder;
        folder.Write("list.plg", old);
        RecordingHost host;
        auto user = TestUser();

        SavePlaylistBody(host, *user, folder.Folder(), body, kQuickRetry);

        EXPECT_EQ(folder.Read("list.plg"), old);
        EXPECT_THAT(host.Lines(), ::testing::Contains("**** User bob error updating PLG. File restored"));
    }
}

// A free-space reserve larger than any disk makes the save refuse to start. The reply is the
// no-space error, the playlist is untouched, and no journal, backup or temporary file is left
// beside it.
TEST(PlaylistSave, ASaveThatWouldLeaveLessThanTheReserveChangesNothing)
{
    TempFolder folder;
    folder.Write("list.plg", kOld);
    RecordingHost host;
    auto user = TestUser();
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value, so no free space can
    // meet it; the guard puts the old setting back when the test ends.
    const EnvironmentGuard reserve("ZODAVIZI_FREE_SPACE_RESERVE", "18446744073709551615");

    const auto reply = SavePlaylistBody(host, *user, folder.Folder(), Lines({"00-1list.plg", "0001x1", "99991"}),
                                        kQuickRetry);

    EXPECT_THAT(reply, ::testing::StartsWith("EWriteError: No space left on device (the server keeps "));
    EXPECT_EQ(folder.Read("list.plg"), kOld);
    EXPECT_THAT(folder.Names(), ElementsAre("list.plg"));
    EXPECT_THAT(host.Lines(), ElementsAre("**** User bob error updating PLG. " + reply));
}

} // namespace
} // namespace zd::testing
