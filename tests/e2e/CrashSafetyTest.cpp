// What a crash, a full disk or an oversized body leaves behind, on the real
// server. Kills are SIGKILL: of an upload at points the test chooses by what
// it has sent and received; of a playlist save at the kill points that a
// build with tests compiles in (ZODAVIZI_KILL_AT, common/FaultPoint.hpp).
// A full disk is a real ENOSPC from a 2 MB tmpfs mounted over the target
// folder in a private mount namespace (root only).

#include "PlaylistServer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>

namespace zd::e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

std::string Pattern(std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + static_cast<char>(i * 7));
    return bytes;
}

std::vector<std::string> Names(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CrashSafety, AnUploadKilledHalfWayLeavesThePreviousFileAndNoLeftoverAfterTheRestart)
{
    PlaylistServer server({PlaylistAccount("eve")});
    const auto tracks = server.demo.CadmoraFolder() / "VoiceTracks";
    const std::string previous = Pattern(100000, 'p');
    PutFile(tracks / "take.wav", previous);
    const auto before = Names(tracks);

    auto client = server.LoggedIn("eve");
    client->WriteLine("WriteVT=take.wav");
    client->WriteLine("200000");
    ASSERT_EQ(client->ReadLine(), "OK");
    client->Write(Pattern(100000, 'n'));
    // Killed with half the bytes on their way to the disk.
    std::this_thread::sleep_for(300ms);
    server.process->Signal(SIGKILL);
    ASSERT_TRUE(server.process->WaitExit(10s).has_value());
    EXPECT_EQ(FileBytes(tracks / "take.wav"), previous);

    auto restarted = RunHeadlessServer(server.demo.RootArgument(), server.port);
    ASSERT_TRUE(restarted->WaitForOutput("Removed 1 unfinished upload from ")) << restarted->Stdout();
    EXPECT_EQ(Names(tracks), before);
    EXPECT_EQ(FileBytes(tracks / "take.wav"), previous);
}

TEST(CrashSafety, AnUploadKilledAfterItsLastByteLeavesTheOldOrTheNewFile)
{
    PlaylistServer server({PlaylistAccount("eve")});
    const auto tracks = server.demo.CadmoraFolder() / "VoiceTracks";
    const std::string previous = Pattern(3u << 20, 'p');
    const std::string next = Pattern(3u << 20, 'n');
    PutFile(tracks / "take.wav", previous);

    auto client = server.LoggedIn("eve");
    client->WriteLine("WriteVT=take.wav");
    client->WriteLine(std::to_string(next.size()));
    ASSERT_EQ(client->ReadLine(), "OK");
    client->Write(next);
    server.process->Signal(SIGKILL);
    ASSERT_TRUE(server.process->WaitExit(10s).has_value());
    const std::string found = FileBytes(tracks / "take.wav");
    EXPECT_TRUE(found == previous || found == next) << "a mix of " << found.size() << " bytes";
}

TEST(CrashSafety, APlaylistBodyBeyondTheCapIsNotAccepted)
{
    PlaylistServer server({PlaylistAccount("eve")});
    auto client = server.LoggedIn("eve");
    client->WriteLine("WritePLG=");
    client->WriteLine(std::to_string((64u << 20) + 1));
    EXPECT_EQ(client->ReadLine(1s), std::nullopt);  // no "OK": the client sends nothing
    client->WriteLine("GetPLG=missing.plg");
    EXPECT_EQ(client->ReadLine(), "-1");
}

// The server, headless, inside a private mount namespace whose `folder` is
// a 2 MB tmpfs holding `previousFile` as `name`.
std::unique_ptr<ServerProcess> ServerOnAFullDisk(const DemoInstallation& demo, std::uint16_t port,
                                                 const std::filesystem::path& folder,
                                                 const std::filesystem::path& previousFile, const std::string& name)
{
    const std::string script = "mount -t tmpfs -o size=2m zdfull '" + folder.string() + "' && cp '"
        + previousFile.string() + "' '" + folder.string() + "/" + name + "' && exec '" + BuiltProgram("zodavizi")
        + "' --headless -a '" + demo.RootArgument() + "' --listen 127.0.0.1:" + std::to_string(port);
    return std::make_unique<ServerProcess>("/usr/bin/unshare",
                                           std::vector<std::string>{"--mount", "--propagation", "private",
                                                                    "/bin/sh", "-c", script});
}

TEST(CrashSafety, AFullDiskDuringAnUploadKeepsThePreviousFileAndTheServerRuns)
{
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root and unshare for a private tmpfs";
    PlaylistServer setup({PlaylistAccount("eve")});
    setup.process.reset();
    const std::string previous = Pattern(500000, 'p');
    const auto previousFile = setup.demo.Prefix() / "previous.wav";
    PutFile(previousFile, previous);

    auto server = ServerOnAFullDisk(setup.demo, setup.port, setup.demo.CadmoraFolder() / "VoiceTracks",
                                    previousFile, "take.wav");
    if (!server->WaitForPort(setup.port))
        GTEST_SKIP() << "no private tmpfs here: " << server->Stderr();
    const auto tracks = SeenBy(*server, setup.demo.CadmoraFolder() / "VoiceTracks");

    RawClient client(setup.port);
    ASSERT_EQ(client.Login("eve", "pw"), "OK");
    const std::string next = Pattern(3u << 20, 'n');
    client.WriteLine("WriteVT=take.wav");
    client.WriteLine(std::to_string(next.size()));
    // An upload the disk has no room for is refused before its bytes; one
    // that fills the disk as it is written fails after them.
    auto reply = client.ReadLine();
    ASSERT_TRUE(reply.has_value());
    if (*reply == "OK") {
        client.Write(next);
        reply = client.ReadLine(30s);
    }
    ASSERT_TRUE(reply.has_value());
    EXPECT_THAT(*reply, HasSubstr("No space left on device"));
    EXPECT_EQ(FileBytes(tracks / "take.wav"), previous);
    EXPECT_EQ(Names(tracks), std::vector<std::string>{"take.wav"});
    client.WriteLine("GetPLG=missing.plg");  // the server runs on
    EXPECT_EQ(client.ReadLine(), "-1");
}

// A playlist of `blocks` blocks of `lines` entries each, and the save body
// that gives every block new entries: the merge writes the playlist in many
// pieces.
struct BigSave {
    std::string before;
    std::string after;
    std::string body;
    std::string bodyWithWrongCount;  // its end marker's count is one too many
};

BigSave MakeBigSave(int blocks, int oldLines, int newLines)
{
    BigSave save;
    save.body = "00-1big.plg\r\n";
    int sent = 0;
    for (int block = 0; block < blocks; ++block) {
        const std::string head = "B," + std::to_string(block) + ",06:00:00,Hour block\r\n";
        save.before += head;
        save.after += head;
        for (int line = 0; line < oldLines; ++line)
            save.before += "S,C:\\Cadmora\\Music\\Old " + std::to_string(block) + "-" + std::to_string(line) + ".mp3,03:30\r\n";
        char prefix[12];
        std::snprintf(prefix, sizeof prefix, "%04d", block);
        for (int line = 0; line < newLines; ++line, ++sent) {
            const std::string entry = "V,C:\\Cadmora\\VoiceTracks\\New " + std::to_string(block) + "-"
                + std::to_string(line) + ".wav,00:20";
            save.after += entry + "\r\n";
            save.body += prefix + entry + "\r\n";
        }
    }
    save.bodyWithWrongCount = save.body + "9999" + std::to_string(sent + 1) + "\r\n";
    save.body += "9999" + std::to_string(sent) + "\r\n";
    return save;
}

struct KillPoint {
    const char* what;
    friend void PrintTo(const KillPoint& c, std::ostream* os) { *os << c.what; }
    std::string at;          // ZODAVIZI_KILL_AT
    bool playlistTouched;    // the playlist differs from the old one at the kill
    bool restoreLogged;      // the restart logs the restore
    bool wrongCount = false; // the save's count is wrong: it writes the old content back
};

class PlaylistSaveKilled : public ::testing::TestWithParam<KillPoint> {};

TEST_P(PlaylistSaveKilled, TheRestartedServerHasTheOldPlaylistByteForByte)
{
    const auto& param = GetParam();
    PlaylistServer server({PlaylistAccount("eve")});
    server.process.reset();
    const auto playlist = server.demo.PlaylistFolder() / "big.plg";
    // About 5 MB before and 1 MB after: the merge writes it in 16 pieces.
    const BigSave save = MakeBigSave(1500, 60, 12);
    PutFile(playlist, save.before);
    {
        ServerProcess killed(BuiltProgram("zodavizi"),
                             {"--headless", "-a", server.demo.RootArgument(), "--listen",
                              "127.0.0.1:" + std::to_string(server.port), "--admin", "off"},
                             {"ZODAVIZI_UPNP=off", "ZODAVIZI_KILL_AT=" + param.at});
        ASSERT_TRUE(killed.WaitForPort(server.port)) << killed.Stderr();
        RawClient client(server.port);
        ASSERT_EQ(client.Login("eve", "pw"), "OK");
        const std::string& body = param.wrongCount ? save.bodyWithWrongCount : save.body;
        client.WriteLine("WritePLG=");
        client.WriteLine(std::to_string(body.size()));
        ASSERT_EQ(client.ReadLine(), "OK");
        client.Write(body);
        EXPECT_EQ(client.ReadLine(30s), std::nullopt);
        ASSERT_EQ(killed.WaitExit(10s), 128 + SIGKILL) << killed.Stdout();
        const std::string found = FileBytes(playlist);
        EXPECT_EQ(found != save.before, param.playlistTouched) << found.size() << " bytes at the kill";
        if (param.at.starts_with("playlist-write")) {
            EXPECT_NE(found, save.after) << "killed before the merge ended";
        }
    }

    auto restarted = RunHeadlessServer(server.demo.RootArgument(), server.port);
    const std::string restored = "big.plg as it was before an unfinished save";
    EXPECT_EQ(restarted->WaitForOutput(restored, param.restoreLogged ? 10s : 1s), param.restoreLogged)
        << restarted->Stdout();
    EXPECT_TRUE(FileBytes(playlist) == save.before) << FileBytes(playlist).size() << " bytes after the restart";
    EXPECT_FALSE(std::filesystem::exists(server.demo.PlaylistFolder() / "big.plg.zdjournal"));
    EXPECT_FALSE(std::filesystem::exists(server.demo.PlaylistFolder() / "big.plg.zdjournal.zdpart"));

    // The playlist saves as usual afterwards.
    RawClient client(server.port);
    ASSERT_EQ(client.Login("eve", "pw"), "OK");
    client.WriteLine("WritePLG=");
    client.WriteLine(std::to_string(save.body.size()));
    ASSERT_EQ(client.ReadLine(), "OK");
    client.Write(save.body);
    EXPECT_EQ(client.ReadLine(30s), "OK");
    EXPECT_TRUE(FileBytes(playlist) == save.after);
}

INSTANTIATE_TEST_SUITE_P(
    Points, PlaylistSaveKilled,
    ::testing::Values(KillPoint{"before the journal is complete", "journal-incomplete", false, false},
                      KillPoint{"in the middle of writing the playlist", "playlist-write:6", true, true},
                      KillPoint{"with the playlist written and synced, before the journal goes",
                                "playlist-synced", true, true},
                      KillPoint{"about to write the old content back after a wrong count", "write-back",
                                true, true, true}),
    [](const auto& info) { return "point" + std::to_string(info.index); });

TEST(CrashSafety, AFullDiskDuringAPlaylistSaveLeavesThePlaylistAndTheServerRuns)
{
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root and unshare for a private tmpfs";
    PlaylistServer setup({PlaylistAccount("eve")});
    setup.process.reset();
    // 1.3 MB: its journal cannot fit beside it in 2 MB.
    const BigSave save = MakeBigSave(450, 60, 2);
    const auto previousFile = setup.demo.Prefix() / "previous.plg";
    PutFile(previousFile, save.before);

    const auto folder = setup.demo.PlaylistFolder();
    auto server = ServerOnAFullDisk(setup.demo, setup.port, folder, previousFile, "big.plg");
    if (!server->WaitForPort(setup.port))
        GTEST_SKIP() << "no private tmpfs here: " << server->Stderr();
    const auto seen = SeenBy(*server, folder);

    RawClient client(setup.port);
    ASSERT_EQ(client.Login("eve", "pw"), "OK");
    client.WriteLine("WritePLG=");
    client.WriteLine(std::to_string(save.body.size()));
    ASSERT_EQ(client.ReadLine(), "OK");
    client.Write(save.body);
    const auto reply = client.ReadLine(30s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_THAT(*reply, HasSubstr("No space left on device"));
    EXPECT_TRUE(FileBytes(seen / "big.plg") == save.before);
    EXPECT_FALSE(std::filesystem::exists(seen / "big.plg.zdjournal"));
    EXPECT_FALSE(std::filesystem::exists(seen / "big.plg.zdjournal.zdpart"));
    EXPECT_TRUE(server->WaitForOutput("**** User eve error updating PLG. ")) << server->Stdout();
    client.WriteLine("GetPLG=missing.plg");  // the server runs on
    EXPECT_EQ(client.ReadLine(), "-1");
}

} // namespace
} // namespace zd::e2e
