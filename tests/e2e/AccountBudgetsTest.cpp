// What one account may take of the real program on an open port, and what
// it leaves on record: preview streams and a stalled player, the largest
// playlist, uploads and the disk's reserve, the voice-track length, search
// matches, and the log lines of tag and playlist changes.

#include "PlaylistServer.hpp"
#include "PreviewClient.hpp"
#include "audio/TagTestFiles.hpp"

#include "scheduler/LibraryDatabase.hpp"
#include "scheduler/SchedulerSettings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace zd::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kPlayer = "User-Agent: Winamp/5.9\r\n";
constexpr std::uint32_t kNewest = 0x5B8A6000; // 2025-12-10 12:00:00
constexpr std::uint32_t kDay = 0x10000;

// A WAV file of 8 kHz mono 8-bit PCM lasting `ms` milliseconds.
std::string Wav(int ms)
{
    const auto data = static_cast<std::uint32_t>(ms) * 8;
    std::string bytes;
    const auto le = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes += "RIFF";
    le(36 + data, 4);
    bytes += "WAVEfmt ";
    le(16, 4);
    le(1, 2);
    le(1, 2);
    le(8000, 4);
    le(8000, 4);
    le(1, 2);
    le(8, 2);
    bytes += "data";
    le(data, 4);
    // A tone, so the encoder has something to say.
    for (std::uint32_t i = 0; i < data; ++i)
        bytes += static_cast<char>(i % 16 < 8 ? 0x60 : 0xA0);
    return bytes;
}

std::string History(std::uint32_t newest)
{
    testdata::Bytes b;
    for (std::uint32_t i = 0; i < 18; ++i)
        testdata::PutLE32(b, newest - i * kDay);
    return testdata::AsText(b);
}

TUser Account(const char* login, bool limitVT = false)
{
    TUser user = PlaylistAccount(login);
    user.LimitVT = limitVT ? 1 : 0;
    return user;
}

// One server for the suite: accounts anna, ben, cleo (a 15 s voice-track
// limit), a minute of audio for previews, a song for tag changes and a
// library database with more songs than a search returns.
class Budgets : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<PlaylistServer>(
            std::vector<TUser>{Account("anna"), Account("ben"), Account("cleo", true)}, 15);
        const fs::path cadmora = server->demo.CadmoraFolder();
        fs::create_directories(cadmora / "Audio");
        PutFile(cadmora / "Audio" / "minute.wav", Wav(60000));
        testdata::WriteTaggedMp3((cadmora / "Audio" / "song.mp3").string(), 6, 40,
                                 {{"Title", "T"}, {"Artist", "A"}, {"XLastScheduled", History(kNewest)}});
        std::string database(1, '\x14');
        for (int i = 0; i < 20005; ++i) {
            LibraryRecord song;
            song.FileName = "C:\\Cadmora\\Music\\song" + std::to_string(i) + ".mp3";
            song.Artist = "Artist";
            song.Title = "Title " + std::to_string(i);
            song.DurationMs = 180000;
            database += EncodeLibraryRecord(song).value();
        }
        PutFile(server->demo.DataFolder() / "Huge.dat", database);
    }
    static void TearDownTestSuite() { server.reset(); }

    static std::size_t Count(const std::string& text)
    {
        const std::string log = server->process->Stdout();
        std::size_t count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++count;
        return count;
    }
    static bool WaitForCount(const std::string& text, std::size_t count, std::chrono::seconds bound = 15s)
    {
        const auto deadline = Clock::now() + bound;
        while (Count(text) < count && Clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        return Count(text) >= count;
    }

    // A preview of the minute of audio as a player asks for it.
    static PreviewHead Preview(PreviewClient& client, const std::string& user)
    {
        client.Request("C:/Cadmora/Audio/minute.wav.mp3", PreviewClient::Credentials(user, "pw") + kPlayer);
        return client.ReadHead();
    }

    // An upload through the command exchange: the reply to the count, and
    // the result line when the bytes were asked for.
    static std::pair<std::string, std::string> Upload(RawClient& client, const std::string& command,
                                                      const std::string& bytes, std::size_t announced = 0)
    {
        client.WriteLine(command);
        client.WriteLine(std::to_string(announced ? announced : bytes.size()));
        const std::string first = client.ReadLine().value_or("<nothing>");
        if (first != "OK")
            return {first, ""};
        client.Write(bytes);
        return {first, client.ReadLine(30s).value_or("<nothing>")};
    }

    // A "WritePLG=" save of the body; its reply.
    static std::string Save(RawClient& client, const std::string& body)
    {
        client.WriteLine("WritePLG=");
        client.WriteLine(std::to_string(body.size()));
        if (client.ReadLine() != "OK")
            return "<no OK>";
        client.Write(body);
        return client.ReadLine(60s).value_or("<nothing>");
    }

    static fs::path Playlists() { return server->demo.PlaylistFolder(); }
    static fs::path VoiceTracks() { return server->demo.CadmoraFolder() / "VoiceTracks"; }

    static inline std::unique_ptr<PlaylistServer> server;
};

// Four streams of one account fill its share: the fifth is answered 503 and
// logged with its name, while another account still gets its stream; once
// one of the four goes, the account may start another.
TEST_F(Budgets, AnAccountHasAtMostFourPreviewStreams)
{
    constexpr int kSmallWindow = 4096;
    std::vector<std::unique_ptr<PreviewClient>> streams;
    for (int i = 0; i < 4; ++i) {
        streams.push_back(std::make_unique<PreviewClient>(server->port, kSmallWindow, "127.0.0.2"));
        ASSERT_EQ(Preview(*streams.back(), "anna").Status, "HTTP/1.1 200 OK") << i;
    }
    PreviewClient fifth(server->port, 0, "127.0.0.3");
    EXPECT_EQ(Preview(fifth, "anna").Status, "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(WaitForCount("Audio: User anna already has 4 preview streams open", 1));

    PreviewClient other(server->port, kSmallWindow, "127.0.0.4");
    EXPECT_EQ(Preview(other, "ben").Status, "HTTP/1.1 200 OK");

    const std::size_t closed = Count("User anna closing stream");
    streams.front()->Close();
    ASSERT_TRUE(WaitForCount("User anna closing stream", closed + 1));
    // The slot is free on the main thread just after that line: ask as a
    // player would until it is.
    PreviewHead head;
    const auto deadline = Clock::now() + 10s;
    for (;;) {
        PreviewClient again(server->port, 0, "127.0.0.3");
        head = Preview(again, "anna");
        if (head.Status == "HTTP/1.1 200 OK" || Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(head.Status, "HTTP/1.1 200 OK");
}

// A player that stops reading loses its stream within the write time-out of
// the server's last progress: the kernel holds only a little for it, so the
// time-out starts seconds after the player stopped, not minutes.
TEST_F(Budgets, AStalledPlayerLosesItsStreamWithinTheWriteTimeOut)
{
    PreviewClient client(server->port, 4096, "127.0.0.5");
    ASSERT_EQ(Preview(client, "ben").Status, "HTTP/1.1 200 OK");
    const std::string start = client.ReadBody(20000, 20s);
    ASSERT_EQ(start.size(), 20000u);
    const auto stopped = Clock::now();
    const std::size_t closed = Count("User ben closing stream");
    ASSERT_TRUE(WaitForCount("Audio: Write timed out. User ben.", 1, 100s)) << server->process->Stdout();
    ASSERT_TRUE(WaitForCount("User ben closing stream", closed + 1));
    const auto held = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - stopped);
    EXPECT_GE(held.count(), 55) << "the write time-out is 60 s";
    EXPECT_LE(held.count(), 80) << "held " << held.count() << " s after the player stopped";
}

// A playlist never grows beyond 64 MiB by a save: the save fails with the
// write error and the playlist stays byte for byte; one that is already
// larger (the scheduler's or an old one) is not taken in for a save.
TEST_F(Budgets, NoSaveLeavesAPlaylistBeyondTheLargest)
{
    constexpr std::size_t kCap = std::size_t{64} << 20;
    std::string appended;
    for (int i = 0; i < 3200; ++i)
        appended += "0001" + std::string(8000, 'n') + "\r\n";
    struct Case {
        const char* what;
        std::size_t oldSize;
        std::string body;
    };
    const Case cases[] = {
        {"grown by many lines", 40u << 20, "00-1big.plg\r\n" + appended + "99993200\r\n"},
        {"already beyond", kCap + 1, "00-1big.plg\r\n0000x\r\n99991\r\n"},
    };
    auto client = server->LoggedIn("anna");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string old = "B,a\r\n" + std::string(c.oldSize - 7, 'o') + "\r\n";
        PutFile(Playlists() / "big.plg", old);

        EXPECT_EQ(Save(*client, c.body),
                  "EWriteError: File too large: a playlist holds at most " + std::to_string(kCap) + " bytes");

        EXPECT_TRUE(FileBytes(Playlists() / "big.plg") == old);
        EXPECT_FALSE(fs::exists(Playlists() / "big.plg.zdjournal"));
    }
    EXPECT_TRUE(server->process->WaitForOutput("**** User anna error updating PLG. EWriteError: File too large"));
    fs::remove(Playlists() / "big.plg");
    fs::remove(Playlists() / "big.bak");
}

// An upload beyond 256 MiB is refused before a byte is asked for, and
// logged; nothing reaches the folders.
TEST_F(Budgets, AnUploadBeyondTheLargestIsRefusedBeforeAByte)
{
    auto client = server->LoggedIn("anna");
    const auto before = Snapshot(server->demo.CadmoraFolder());
    for (const std::string command : {"WriteVT=huge.wav", "WritePL=huge.m3u"}) {
        SCOPED_TRACE(command);
        const auto [first, result] = Upload(*client, command, "", (std::size_t{256} << 20) + 1);
        EXPECT_EQ(first, "EWriteError: File too large: an upload holds at most 268435456 bytes");
    }
    // The connection goes on: the next command is answered.
    client->WriteLine("Exists=C:\\Cadmora\\Audio\\minute.wav");
    EXPECT_EQ(client->ReadLine(), "1");
    EXPECT_EQ(Snapshot(server->demo.CadmoraFolder()), before);
    EXPECT_TRUE(server->process->WaitForOutput("User anna attempt to save "));
    EXPECT_THAT(server->process->Stdout(), HasSubstr("huge.wav failed.268435457/0\r\n     EWriteError: File too large"));
}

// With "Limit VT Length" on, the server measures a voice track itself: one
// longer than the limit plus a second is not kept, and the log names the
// user, the file and its length. Other accounts, and "WritePL=", are not
// limited.
TEST_F(Budgets, AVoiceTrackLongerThanTheLimitIsNotKept)
{
    struct Case {
        const char* user;
        const char* command;
        int ms;
        std::string result;
    };
    const Case cases[] = {
        {"cleo", "WriteVT=short.wav", 15900, "OK"},
        {"cleo", "WriteVT=long.wav", 16500, "Voice track too long: 16.5 s, the limit is 15 s"},
        {"cleo", "WritePL=long.wav", 16500, "OK"},
        {"anna", "WriteVT=free.wav", 16500, "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.command);
        auto client = server->LoggedIn(c.user);
        const std::string name = std::string(c.command).substr(8);
        const fs::path folder = std::string(c.command).starts_with("WriteVT=")
            ? VoiceTracks() : server->demo.CadmoraFolder() / "Import";
        const bool existed = fs::exists(folder / name);
        const std::string track = Wav(c.ms);
        EXPECT_EQ(Upload(*client, c.command, track), std::make_pair(std::string("OK"), c.result));
        if (c.result == "OK") {
            EXPECT_TRUE(FileBytes(folder / name) == track);
        } else {
            EXPECT_EQ(fs::exists(folder / name), existed);
            EXPECT_FALSE(fs::exists(folder / (name + ".zdpart")));
            EXPECT_TRUE(server->process->WaitForOutput("User cleo attempt to save "));
            EXPECT_THAT(server->process->Stdout(),
                        HasSubstr("long.wav failed.132044/132044\r\n     Voice track too long: 16.5 s"));
        }
    }
}

// An unfiltered search of a library larger than the largest reply returns
// 20,000 matches and logs the stop once per search.
TEST_F(Budgets, ASearchStopsAtTwentyThousandMatches)
{
    auto client = server->LoggedIn("anna");
    for (int search = 1; search <= 2; ++search) {
        client->WriteLine("Search=Huge");
        const auto size = client->ReadLine(30s);
        ASSERT_TRUE(size);
        const auto text = client->ReadExact(static_cast<std::size_t>(std::stoull(*size)), 30s);
        ASSERT_TRUE(text);
        const auto items = SplitCommaList(*text);
        EXPECT_EQ(items.size(), 20000u);
        EXPECT_THAT(SplitCommaList(items.back()), ::testing::Contains("Title 19999"));
        EXPECT_TRUE(WaitForCount("Search of Huge by user anna stopped at 20000 matches", search));
        EXPECT_EQ(Count("Search of Huge by user anna stopped at 20000 matches"), static_cast<std::size_t>(search));
    }
}

// Every tag change and every save is on record with what it replaced, so
// the operator can see and undo what a client did.
TEST_F(Budgets, TagChangesAndSavesAreLoggedWithWhatTheyReplaced)
{
    auto client = server->LoggedIn("ben");
    const std::string song = "C:\\Cadmora\\Audio\\song.mp3";
    client->WriteLine("WriteTag=" + song + "\x1F" "Mood\x1F" "Happy");
    EXPECT_EQ(client->ReadLine(), "OK");
    client->WriteLine("WriteTag=" + song + "\x1F" "Mood\x1F" "Calm");
    EXPECT_EQ(client->ReadLine(), "OK");
    client->WriteLine("Scheduled=1," + std::to_string(kNewest + kDay) + "," + song);
    client->WriteLine("Exists=" + song);
    EXPECT_EQ(client->ReadLine(), "1");
    const std::string base = "B,a\r\na1\r\nB,b\r\nb1\r\nB,c\r\nc1\r\n";
    PutFile(Playlists() / "audit.plg", base);
    EXPECT_EQ(Save(*client, "00-1audit.plg\r\n0001x\r\n0002y\r\n99992\r\n"), "OK");
    EXPECT_EQ(FileBytes(Playlists() / "audit.plg"), "B,a\r\na1\r\nB,b\r\nx\r\nB,c\r\ny\r\n");

    ASSERT_TRUE(server->process->WaitForOutput("User ben changed blocks 1-2 of audit.plg"));
    const std::string log = server->process->Stdout();
    EXPECT_THAT(log, HasSubstr("User ben changed Mood of " + song + " to \"Happy\"; it was \"\""));
    EXPECT_THAT(log, HasSubstr("User ben changed Mood of " + song + " to \"Calm\"; it was \"Happy\""));
    EXPECT_THAT(log, HasSubstr("User ben changed XLastScheduled of " + song
                               + " (mode 1, 2025-12-11 12:00); it was 2025-12-10 12:00 2025-12-09 12:00 "));
}

// The free-space reserve: with more asked than the disk has, every upload
// and every save is refused with the write error before a byte is written,
// and logged; nothing changes.
TEST(BudgetsReserve, UploadsAndSavesLeaveTheReserveFree)
{
    DemoInstallation demo;
    TUser anna = PlaylistAccount("anna");
    demo.AddAccount(anna);
    const std::uint16_t port = FreePort();
    ServerProcess process(BuiltProgram("zodavizi"),
                          {"--headless", "-a", demo.RootArgument(), "--listen", "127.0.0.1:" + std::to_string(port)},
                          {"ZODAVIZI_UPNP=off", "ZODAVIZI_FREE_SPACE_RESERVE=18446744073709551615"});
    ASSERT_TRUE(process.WaitForPort(port)) << process.Stderr();
    const fs::path playlist = demo.PlaylistFolder() / "reserve.plg";
    PutFile(playlist, "B,a\r\na1\r\nB,b\r\nb1\r\n");
    const auto before = Snapshot(demo.CadmoraFolder());

    RawClient client(port);
    ASSERT_EQ(client.Login("anna", "pw"), "OK");
    for (const std::string command : {"WriteVT=take.wav", "WritePL=take.m3u"}) {
        client.WriteLine(command);
        client.WriteLine("5");
        EXPECT_THAT(client.ReadLine(), ::testing::Optional(StartsWith("EWriteError: No space left on device (the server keeps ")))
            << command;
    }
    client.WriteLine("WritePLG=");
    const std::string body = "00-1reserve.plg\r\n0001x\r\n99991\r\n";
    client.WriteLine(std::to_string(body.size()));
    ASSERT_EQ(client.ReadLine(), "OK");
    client.Write(body);
    EXPECT_THAT(client.ReadLine(), ::testing::Optional(StartsWith("EWriteError: No space left on device (the server keeps ")));

    EXPECT_EQ(Snapshot(demo.CadmoraFolder()), before);
    EXPECT_TRUE(process.WaitForOutput("**** User anna error updating PLG. EWriteError: No space left on device"));
    EXPECT_THAT(process.Stdout(), HasSubstr("take.wav failed.5/0\r\n     EWriteError: No space left on device"));
}

} // namespace
} // namespace zd::e2e
