/*
 * Drives ReceiveUpload over a socket pair. Each test sends a byte count and some bytes from the
 * client end, runs the upload against a temporary folder, then checks three things: the server's
 * reply, the files left in the folder and the lines the recording host logged. The table cases
 * cover counts and dropped connections. The fixture tests cover refused names, targets that are
 * held or already being written, free space and a large stream. A last group checks the
 * voice-track length limit with WAV files built in memory. A successful upload answers OK twice,
 * once after the count and once after the file replaced its target.
 */
#include "PlaylistTestSupport.hpp"

#include "audio/TVRNFileStream.hpp"
#include "common/Error.hpp"
#include "net/Limits.hpp"
#include "protocol/DiskBudget.hpp"
#include "protocol/Upload.hpp"
#include "audio/TempFiles.hpp"

#include <gmock/gmock.h>

#include <cstdlib>
#include <optional>
#include <thread>

namespace zd::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Deterministic pseudo-random bytes: each linear congruential step yields the top byte of its
// state, so every run sends the same content and a shifted or lost chunk shows as a mismatch.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// One row of the exchange table: what the client sends after the command line, whether it then
// closes its end, and what the reply, the target file and the log must be afterwards.
struct UploadCase {
    const char* what;
    bool previous;         // "take.wav" exists before
    std::string sent;      // after the command line
    bool endSending;       // the client goes away after sending
    std::string wire;      // what the server answers
    std::string content;   // "take.wav" afterwards ("" = absent)
    std::string logStart;  // the log line begins so ("" = nothing logged)
};

// Lets gtest name a failing row by its description instead of printing its bytes.
void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.what; }

const std::string kPrevious = "previous take";

class UploadCases : public CommandExchangeCases<UploadCase> {};

TEST_P(UploadCases, ResultAndFilesAfterwards)
{
    const auto& param = GetParam();
    // Written before sending, so the failing rows can show that the previous file survived.
    if (param.previous)
        folder.Write("take.wav", kPrevious);
    pair.Send(param.sent);
    // Closing the client end makes the server reach the end of the stream before the announced
    // count is in.
    if (param.endSending)
        pair.EndSending();

    // The whole request is already in the socket, so the upload can run on this thread.
    ReceiveUpload(host, *pair.server, *user, folder.Folder(), "take.wav");

    // The connection must come out of the upload with the default read timeout.
    EXPECT_EQ(pair.server->ReadTimeout(), Connection::kDefaultReadTimeout);
    EXPECT_EQ(pair.ReceiveAll(), param.wire);
    EXPECT_EQ(folder.Exists("take.wav"), !param.content.empty());
    if (!param.content.empty()) {
        EXPECT_EQ(folder.Read("take.wav"), param.content);
    }
    // No other file may remain, in particular no partial file beside the target.
    EXPECT_EQ(folder.Names(), param.content.empty() ? std::vector<std::string>{} : std::vector<std::string>{"take.wav"});
    if (param.logStart.empty()) {
        EXPECT_THAT(host.Lines(), IsEmpty());
    } else {
        // A log is expected only as one line; its tail holds the folder path, hence the prefix
        // match.
        ASSERT_EQ(host.Lines().size(), 1u);
        EXPECT_THAT(host.Lines()[0], StartsWith(param.logStart));
    }
}

// The log prefix of every failed upload; the target path and the counts follow it.
const std::string kFailed = "User bob attempt to save ";

class Upload : public CommandExchange {
protected:
    // Starts the upload of name in a thread and returns once its first
    // bytes are in and the "OK" is out: the upload then holds its target.
    std::thread UploadUnderWay(const std::string& name)
    {
        // Announces ten bytes and sends four, so the upload stays blocked on the other six until
        // the test sends them; the caller must join the returned thread.
        pair.Send("10\r\nhalf");
        std::thread upload([this, name] { ReceiveUpload(host, *pair.server, *user, folder.Folder(), name); });
        char ok[4] = {};
        // MSG_WAITALL waits for all four bytes of the OK sent once the count is accepted.
        EXPECT_EQ(::recv(pair.ClientFd(), ok, sizeof ok, MSG_WAITALL), 4);
        EXPECT_EQ(std::string(ok, 4), "OK\r\n");
        return upload;
    }

    // The reply to an upload whose complete file cannot replace the
    // previous one, and that file, alone and unchanged.
    void ExpectRenameRefusedAndKept(const std::string& name)
    {
        // The OK for the count comes first, then the rename error in place of the second OK.
        EXPECT_THAT(pair.ReceiveAll(), StartsWith("OK\r\nCannot rename file"));
        EXPECT_EQ(folder.Read(name), kPrevious);
        // Only the target is left: the partial file is gone too.
        EXPECT_THAT(folder.Names(), ElementsAre(name));
    }
};

// Rows in order: success over nothing and over a file; a connection dropped after four of ten
// bytes, which replies 0 and leaves either the previous file or nothing; three counts the server
// answers with nothing, leaving the file alone; and a count one past 268435456, refused with a
// write error.
INSTANTIATE_TEST_SUITE_P(
    Exchanges, UploadCases,
    ::testing::Values(
        UploadCase{"a new file", false, "5\r\nhello", false, "OK\r\nOK\r\n", "hello", "User bob saved take.wav"},
        UploadCase{"over a previous file", true, "5\r\nhello", false, "OK\r\nOK\r\n", "hello",
                   "User bob saved take.wav"},
        UploadCase{"dropped half-way over a previous file", true, "10\r\nhalf", true, "OK\r\n0\r\n",
                   kPrevious, kFailed},
        UploadCase{"dropped half-way, new name", false, "10\r\nhalf", true, "OK\r\n0\r\n", "", kFailed},
        UploadCase{"count zero", true, "0\r\nhello", false, "", kPrevious, ""},
        UploadCase{"negative count", true, "-5\r\nhello", false, "", kPrevious, ""},
        UploadCase{"count not a number", true, "5x\r\nhello", false, "", kPrevious, ""},
        UploadCase{"a count beyond the largest upload is refused before a byte", true, "268435457\r\nhello", false,
                   "EWriteError: File too large: an upload holds at most 268435456 bytes\r\n", kPrevious,
                   kFailed}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Ten bytes announced and four received show as failed.10/4; the second line carries the same 0
// that the client received.
TEST_F(Upload, FailureLogLineNamesPathCountsAndResult)
{
    pair.Send("10\r\nhalf");
    pair.EndSending();

    ReceiveUpload(host, *pair.server, *user, folder.Folder(), "take.wav");

    EXPECT_THAT(host.Lines(), ElementsAre(kFailed + folder.Folder() + "take.wav failed.10/4\r\n     0"));
}

TEST_F(Upload, NamesOutsideTheFolderAreRefusedAndNothingIsWritten)
{
    // A real vt folder with x.wav beside it, so a name escaping vt would land on x.wav.
    std::filesystem::create_directories(folder.File("vt"));
    folder.Write("x.wav", "outside");
    const std::string vt = folder.File("vt") + "/";
    // Backslash and slash paths, a drive prefix, the dot names, the empty name, a marked dot-dot
    // and a path climbing out through a subfolder.
    for (const std::string name : {"..\\x.wav", "../x.wav", "a/b.wav", "c:x.wav", "..", ".", "",
                                   "\x7F..", "sub\\..\\..\\x.wav"}) {
        SCOPED_TRACE(name);
        // A fresh host and socket pair for each name keep one name's log line and reply out of the
        // next check.
        RecordingHost nameHost;
        SocketPair namePair;
        // Seven bytes are announced but none sent; the name is refused before any read, so the
        // call does not block.
        namePair.Send("7\r\n");

        ReceiveUpload(nameHost, *namePair.server, *user, vt, name);

        EXPECT_EQ(namePair.ReceiveAll(), "Invalid file name\r\n");
        // The log shows -1/0 in place of the announced count and the received bytes, although
        // seven were announced.
        EXPECT_THAT(nameHost.Lines(), ElementsAre(kFailed + UploadTargetPath(vt, name)
                                                  + " failed.-1/0\r\n     Invalid file name"));
        // Neither vt nor the outside file gains, loses or changes anything.
        EXPECT_THAT(folder.Names(), ElementsAre("vt", "x.wav"));
        EXPECT_TRUE(std::filesystem::is_empty(folder.File("vt")));
        EXPECT_EQ(folder.Read("x.wav"), "outside");
    }
}

TEST_F(Upload, ControlBytesOfANameReachTheLogAsQuestionMarks)
{
    pair.Send("7\r\n");

    ReceiveUpload(host, *pair.server, *user, folder.Folder(), "a\x1b[2J\r\n\x7F/b.wav");

    EXPECT_THAT(host.Lines(), ElementsAre(kFailed + folder.Folder() + "a?[2J??\?/b.wav failed.-1/0\r\n     Invalid file name"));
}

TEST_F(Upload, LargeFileStreamsIntact)
{
    folder.Write("big.wav", kPrevious);
    // Three mebibytes plus 17, far more than a socket buffer and an odd size, so no chunking lines
    // up with it.
    const std::string bytes = Pattern(3 * 1024 * 1024 + 17);
    // Sent from a thread: the socket fills long before the whole file is in, so the sender must
    // run while the upload reads.
    std::thread client([&] { pair.Send(std::to_string(bytes.size()) + "\r\n" + bytes); });

    ReceiveUpload(host, *pair.server, *user, folder.Folder(), "big.wav");
    client.join();

    EXPECT_EQ(pair.ReceiveAll(), "OK\r\nOK\r\n");
    // EXPECT_TRUE instead of EXPECT_EQ, so a mismatch does not print megabytes.
    EXPECT_TRUE(folder.Read("big.wav") == bytes);
    EXPECT_THAT(folder.Names(), ElementsAre("big.wav"));
}

TEST_F(Upload, TargetThatCannotBeCreatedRepliesTheFileError)
{
    pair.Send("5\r\n");

    // The target folder does not exist, so no partial file can be created in it.
    ReceiveUpload(host, *pair.server, *user, folder.File("missing") + "/", "take.wav");

    const std::string wire = pair.ReceiveAll();
    ASSERT_THAT(wire, ::testing::EndsWith("\r\n"));
    // The reply is one line naming the file; the log repeats it exactly after its indent.
    const std::string reply = wire.substr(0, wire.size() - 2);
    EXPECT_THAT(reply, HasSubstr("take.wav"));
    EXPECT_THAT(reply, ::testing::Not(HasSubstr("\r\n")));
    EXPECT_THAT(host.Lines(), ElementsAre(kFailed + folder.File("missing") + "/take.wav failed.-1/0\r\n     " + reply));
    // The failed upload must not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(folder.File("missing")));
}

TEST_F(Upload, PreviousFileHeldByAnotherProgramIsKept)
{
    folder.Write("take.wav", kPrevious);
    // Held with exclusive sharing for the whole upload, so the finished file cannot replace it.
    TVRNFileStream playing(folder.File("take.wav"), kOpenRead | kShareExclusive);
    pair.Send("5\r\nhello");

    ReceiveUpload(host, *pair.server, *user, folder.Folder(), "take.wav");

    ExpectRenameRefusedAndKept("take.wav");
}

TEST_F(Upload, SecondUploadToATargetBeingWrittenIsRefused)
{
    folder.Write("take.wav", kPrevious);
    // The first upload now holds take.wav and waits for its last six bytes.
    std::thread upload = UploadUnderWay("take.wav");

    SocketPair second;
    second.Send("5\r\n");
    // The same name in other letter case counts as the same target and is refused while the first
    // upload runs.
    ReceiveUpload(host, *second.server, *user, folder.Folder(), "TAKE.wav");
    EXPECT_EQ(second.ReceiveAll(), std::string(kFileInUseText) + "\r\n");

    // The six missing bytes complete the first upload: "half" plus "-rest!" is the ten announced.
    pair.Send("-rest!");
    upload.join();
    // The first OK was already read inside UploadUnderWay, so only the final one remains.
    EXPECT_EQ(pair.ReceiveAll(), "OK\r\n");
    EXPECT_EQ(folder.Read("take.wav"), "half-rest!");
    EXPECT_THAT(folder.Names(), ElementsAre("take.wav"));
}

TEST_F(Upload, ThePreviousFileStaysUntilEveryByteIsOnTheDisk)
{
    folder.Write("take.wav", kPrevious);
    std::thread upload = UploadUnderWay("take.wav");
    EXPECT_EQ(folder.Read("take.wav"), kPrevious);
    // While bytes arrive, the upload writes take.wav.zdpart beside the untouched target.
    EXPECT_THAT(folder.Names(), ElementsAre("take.wav", "take.wav.zdpart"));
    pair.Send("-rest!");
    upload.join();
    EXPECT_EQ(folder.Read("take.wav"), "half-rest!");
    EXPECT_THAT(folder.Names(), ElementsAre("take.wav"));
}

TEST(UploadNames, ANameLikeATemporaryFileOrAJournalIsRefused)
{
    // The temporary and journal suffixes are refused in any letter case.
    for (const char* name : {"take.wav.ZDPART", "0101.plg.zdjournal", "0101.PLG.ZDJOURNAL"}) {
        SCOPED_TRACE(name);
        TempFolder folder;
        RecordingHost host;
        SocketPair pair;
        pair.Send("5\r\nhello");
        ReceiveUpload(host, *pair.server, *TestUser(), folder.Folder(), name);
        EXPECT_EQ(pair.ReceiveAll(), "Invalid file name\r\n");
        EXPECT_THAT(folder.Names(), IsEmpty());
    }
}

TEST(TempFiles, LeftoversAreRemovedAndNothingElse)
{
    TempFolder folder;
    for (const char* name : {"a.wav.zdpart", "b.WAV.ZDPART", "c.wav", "zdpart", ".zdpart"})
        folder.Write(name, "x");
    // d.zdpart is a folder, and zdpart and .zdpart have nothing before the suffix; all three stay,
    // and so does c.wav.
    std::filesystem::create_directories(folder.File("d.zdpart"));
    // Only a.wav.zdpart and b.WAV.ZDPART go, so the count is 2.
    EXPECT_EQ(RemoveTempFiles(folder.Folder()), 2);
    EXPECT_THAT(folder.Names(), ElementsAre(".zdpart", "c.wav", "d.zdpart", "zdpart"));
}

// What a write may use of the free space: all but the reserve, to the byte.
TEST(FreeSpace, AWriteMustLeaveTheReserve)
{
    const EnvironmentGuard reserve("ZODAVIZI_FREE_SPACE_RESERVE", "1000");
    EXPECT_EQ(FreeSpaceReserve(), 1000u);
    struct Case {
        std::int64_t free;
        std::uint64_t bytes;
        bool refused;
    };
    // With 5000 free, 4000 bytes leave exactly 1000, and one byte more is refused. 999 free fails
    // even an empty write, -1 free is not refused however large the write, and 0 free refuses a
    // single byte.
    for (const Case& c : {Case{5000, 4000, false}, Case{5000, 4001, true}, Case{999, 0, true}, Case{1000, 0, false},
                          Case{-1, 1u << 30, false}, Case{0, 1, true}}) {
        if (c.refused) {
            EXPECT_THROW(CheckFreeSpace(c.free, c.bytes), FileError) << c.free << " " << c.bytes;
        } else {
            EXPECT_NO_THROW(CheckFreeSpace(c.free, c.bytes)) << c.free << " " << c.bytes;
        }
    }
    try {
        // 10 free and 1 byte; the error text names the reserve in force.
        CheckFreeSpace(10, 1);
        ADD_FAILURE();
    } catch (const FileError& error) {
        EXPECT_EQ(ErrorText(error), "EWriteError: No space left on device (the server keeps 1000 bytes free)");
    }
    // A value that is not all digits falls back to the built-in reserve.
    const EnvironmentGuard unusable("ZODAVIZI_FREE_SPACE_RESERVE", "12x");
    EXPECT_EQ(FreeSpaceReserve(), limits::kFreeSpaceReserve);
}

TEST_F(Upload, AnUploadThatWouldLeaveLessThanTheReserveIsRefusedBeforeAByte)
{
    folder.Write("take.wav", kPrevious);
    // The largest 64-bit value as reserve: no free space can cover it, so the check fails on any
    // disk.
    const EnvironmentGuard reserve("ZODAVIZI_FREE_SPACE_RESERVE", "18446744073709551615");
    pair.Send("5\r\nhello");

    ReceiveUpload(host, *pair.server, *user, folder.Folder(), "take.wav");

    EXPECT_THAT(pair.ReceiveAll(), StartsWith("EWriteError: No space left on device (the server keeps "));
    EXPECT_EQ(folder.Read("take.wav"), kPrevious);
    EXPECT_THAT(folder.Names(), ElementsAre("take.wav"));
    // Refused after the count, 5/0 in the log, and before any byte was stored; the previous file
    // is unchanged.
    EXPECT_THAT(host.Lines(), ElementsAre(StartsWith(kFailed + folder.Folder() + "take.wav failed.5/0\r\n     EWriteError: No space left on device")));
}

// A WAV file of 8 kHz mono 8-bit PCM lasting `ms` milliseconds.
std::string Wav(int ms)
{
    // 8000 one-byte samples a second make 8 data bytes per millisecond, so Wav(3200) carries 25600
    // data bytes.
    const std::uint32_t data = static_cast<std::uint32_t>(ms) * 8;
    std::string bytes;
    auto le = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes += "RIFF";
    // The RIFF size counts everything after this field: the 36 header bytes that follow plus the
    // data.
    le(36 + data, 4);
    bytes += "WAVEfmt ";
    le(16, 4);
    le(1, 2);    // PCM
    le(1, 2);    // mono
    le(8000, 4); // samples a second
    le(8000, 4); // bytes a second
    le(1, 2);    // block
    le(8, 2);    // bits
    bytes += "data";
    le(data, 4);
    // 0x80 is silence for unsigned 8-bit PCM.
    bytes += std::string(data, '\x80');
    return bytes;
}

// maxLengthMs is what VoiceTrackLimitMs gives for a switch and a limit in seconds; reply is the
// second line the server sends.
struct LengthCase {
    const char* what;
    std::int64_t maxLengthMs;
    std::string name;
    std::string bytes;
    std::string reply; // after "OK"
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.what; }

class VoiceTrackLength : public CommandExchangeCases<LengthCase> {};

// The server measures the received file with its own readers: a voice track
// longer than the limit plus a second, or one it cannot measure, is not
// kept, and the previous file stays.
TEST_P(VoiceTrackLength, LongerThanTheLimitIsNotKept)
{
    const auto& c = GetParam();
    folder.Write(c.name, kPrevious);
    // Sent from a thread so a file larger than the socket buffer cannot stall the sender.
    std::thread client([&] { pair.Send(std::to_string(c.bytes.size()) + "\r\n" + c.bytes); });

    ReceiveUpload(host, *pair.server, *user, folder.Folder(), c.name, c.maxLengthMs);
    client.join();

    EXPECT_EQ(pair.ReceiveAll(), "OK\r\n" + c.reply + "\r\n");
    EXPECT_THAT(folder.Names(), ElementsAre(c.name));
    if (c.reply == "OK") {
        EXPECT_TRUE(folder.Read(c.name) == c.bytes);
        EXPECT_THAT(host.Lines(), ElementsAre("User bob saved " + c.name));
    } else {
        EXPECT_EQ(folder.Read(c.name), kPrevious);
        // A refused track was received in full, so the log shows the same number on both sides of
        // the slash.
        EXPECT_THAT(host.Lines(), ElementsAre(kFailed + folder.Folder() + c.name + " failed."
                                              + std::to_string(c.bytes.size()) + "/" + std::to_string(c.bytes.size())
                                              + "\r\n     " + c.reply));
    }
}

// A 2 s limit allows up to 3000 ms: 2950 passes, while 3200 fails and is reported as 3.2 s.
// Unreadable bytes or an unknown extension count as unknown length while limited. A switch that is
// off, or a limit of 0, lets 3200 ms through.
INSTANTIATE_TEST_SUITE_P(
    Limits, VoiceTrackLength,
    ::testing::Values(
        LengthCase{"within the limit and its second", VoiceTrackLimitMs(true, 2), "a.wav", Wav(2950), "OK"},
        LengthCase{"just past the limit and its second", VoiceTrackLimitMs(true, 2), "a.wav", Wav(3200),
                   "Voice track too long: 3.2 s, the limit is 2 s"},
        LengthCase{"not measurable while limited", VoiceTrackLimitMs(true, 2), "a.wav", "no audio at all",
                   "Voice track of unknown length: the limit is 2 s"},
        LengthCase{"a name the readers do not know", VoiceTrackLimitMs(true, 2), "a.xyz", Wav(1000),
                   "Voice track of unknown length: the limit is 2 s"},
        LengthCase{"switch off", VoiceTrackLimitMs(false, 2), "a.wav", Wav(3200), "OK"},
        LengthCase{"a limit of 0 limits nothing", VoiceTrackLimitMs(true, 0), "a.wav", Wav(3200), "OK"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

} // namespace
} // namespace zd::testing
