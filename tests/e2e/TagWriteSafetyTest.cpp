// "WriteTag=" on the real server when the disk is full or the server is
// killed in the middle of the write: the song is byte for byte the old file
// or the new one, and with it the station's fields. A full disk is a real
// ENOSPC from a small tmpfs mounted over a music folder in a private mount
// namespace (root only); kills come from the kill points a build with tests
// compiles in (ZODAVIZI_KILL_AT).

#include "PlaylistServer.hpp"

#include "audio/tags/TAPETags.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace zd::e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kSteps = 4;
// Each step adds a field this long: four steps outgrow 20,000 free bytes.
constexpr std::size_t kNoteLength = 15000;

const std::pair<const char*, const char*> kStationFields[] = {
    {"Duration", "215000"}, {"Cue", "150"}, {"Intro", "12000"}, {"Segue", "208000"}, {"Category", "Rock"}};

struct Song {
    const char* what;
    const char* demoFile;  // below the demo's music folder
    const char* name;      // as the test names it
};

const Song kSongs[] = {
    {"mp3", "Rock/The Sine Waves - Thunder Test.mp3", "song.mp3"},
    {"flac", "Pop/Chorus Line - Summer Hum.flac", "song.flac"},
    {"wav", "Rock/The Sine Waves - Square Dance.wav", "song.wav"},
};

// The demo's song with the station's fields in its tag store, as a file
// beside the installation.
std::filesystem::path TaggedSong(const DemoInstallation& demo, const Song& song)
{
    const auto path = demo.Prefix() / song.name;
    std::filesystem::copy_file(demo.MusicFolder() / song.demoFile, path,
                               std::filesystem::copy_options::overwrite_existing);
    TAPETags tags(path.string(), 1, TAPETags::ModeReadWrite);
    for (const auto& [field, value] : kStationFields)
        tags.SetField(field, value);
    tags.WriteTags();
    if (tags.Error() || !tags.Opened())
        throw std::runtime_error("cannot tag " + path.string());
    return path;
}

std::string NoteName(int step) { return "Note" + std::to_string(step); }
std::string NoteValue(int step) { return std::string(kNoteLength, static_cast<char>('a' + step)); }

std::string WriteTagLine(const std::string& windowsName, int step)
{
    return "WriteTag=" + windowsName + "\x1F" + NoteName(step) + "\x1F" + NoteValue(step);
}

// What a write of the step's field makes of these bytes where there is room:
// the same tag store the server runs, on a copy.
std::string AfterWrite(const std::filesystem::path& scratch, const std::string& before, int step)
{
    PutFile(scratch, before);
    {
        TAPETags tags(scratch.string(), 1, TAPETags::ModeReadWrite);
        tags.SetField(NoteName(step), NoteValue(step));
        tags.WriteTags();
    }
    return FileBytes(scratch);
}

void ExpectStationFields(const std::filesystem::path& path)
{
    TAPETags tags(path.string(), 1, TAPETags::ModeRead);
    for (const auto& [field, value] : kStationFields)
        EXPECT_EQ(tags.GetField(field), value) << field;
}

struct FullDiskCase {
    Song song;
    long freeBytes;
    friend void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.song.what << ", " << c.freeBytes << " bytes free"; }
};

class TagWriteOnAFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(TagWriteOnAFullDisk, RepliesFailOrOkAndLeavesTheOldFileOrTheNewOne)
{
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root and unshare for a private tmpfs";
    const auto& param = GetParam();
    PlaylistServer setup({PlaylistAccount("eve")});
    setup.process.reset();
    const auto song = TaggedSong(setup.demo, param.song);
    const auto full = setup.demo.MusicFolder() / "Full";
    std::filesystem::create_directories(full);

    // A 1 MiB tmpfs over the folder holding the song, then a filler that
    // leaves the wanted free space (in the file system's blocks).
    const std::string folder = "'" + full.string() + "'";
    const std::string script = "mount -t tmpfs -o size=1m zdfull " + folder + " && cp '" + song.string() + "' "
        + folder + " && blocks=$(stat -f -c %a " + folder + ") && unit=$(stat -f -c %S " + folder + ")"
        + " && head -c $(( (blocks - " + std::to_string(param.freeBytes) + " / unit) * unit )) /dev/zero > "
        + folder + "/filler && exec '" + BuiltProgram("zodavizi") + "' --headless -a '"
        + setup.demo.RootArgument() + "' --listen 127.0.0.1:" + std::to_string(setup.port);
    ServerProcess server("/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c", script},
                         {"ZODAVIZI_UPNP=off"});
    if (!server.WaitForPort(setup.port))
        GTEST_SKIP() << "no private tmpfs here: " << server.Stderr();
    const auto seen = SeenBy(server, full) / param.song.name;
    const std::string windowsName = std::string("C:\\Cadmora\\Music\\Full\\") + param.song.name;

    RawClient client(setup.port);
    ASSERT_EQ(client.Login("eve", "pw"), "OK");
    int failed = 0;
    for (int step = 1; step <= kSteps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const std::string before = FileBytes(seen);
        const std::string after = AfterWrite(setup.demo.Prefix() / "scratch", before, step);
        client.WriteLine(WriteTagLine(windowsName, step));
        const auto reply = client.ReadLine(30s);
        ASSERT_TRUE(reply.has_value());
        const std::string found = FileBytes(seen);
        if (*reply == "OK") {
            EXPECT_TRUE(found == after) << found.size() << " bytes, the new file has " << after.size();
        } else {
            EXPECT_EQ(*reply, "Fail");
            EXPECT_TRUE(found == before) << found.size() << " bytes, the old file had " << before.size();
            ++failed;
        }
        ExpectStationFields(seen);
    }
    EXPECT_GT(failed, 0) << "the disk never filled";
    client.WriteLine("Exists=" + windowsName);  // the server runs on
    EXPECT_EQ(client.ReadLine(), "1");
}

std::vector<FullDiskCase> FullDiskCases()
{
    std::vector<FullDiskCase> cases;
    for (const Song& song : kSongs)
        for (const long free : {0L, 3000L, 20000L})
            cases.push_back({song, free});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Songs, TagWriteOnAFullDisk, ::testing::ValuesIn(FullDiskCases()),
                         [](const auto& info) {
                             return std::string(info.param.song.what) + "_" + std::to_string(info.param.freeBytes);
                         });

struct TagKill {
    const char* at;    // ZODAVIZI_KILL_AT
    bool newTag;       // the file holds the new tag at the kill
    friend void PrintTo(const TagKill& c, std::ostream* os) { *os << c.at; }
};

class TagWriteKilled : public ::testing::TestWithParam<TagKill> {};

TEST_P(TagWriteKilled, LeavesTheOldTagOrTheNewOne)
{
    const auto& param = GetParam();
    PlaylistServer setup({PlaylistAccount("eve")});
    setup.process.reset();
    const auto song = TaggedSong(setup.demo, kSongs[0]);
    const auto target = setup.demo.MusicFolder() / "Rock" / "killed.mp3";
    std::filesystem::copy_file(song, target);
    const std::string before = FileBytes(target);
    const std::string after = AfterWrite(setup.demo.Prefix() / "scratch", before, 1);

    ServerProcess killed(BuiltProgram("zodavizi"),
                         {"--headless", "-a", setup.demo.RootArgument(), "--listen",
                          "127.0.0.1:" + std::to_string(setup.port)},
                         {"ZODAVIZI_UPNP=off", std::string("ZODAVIZI_KILL_AT=") + param.at});
    ASSERT_TRUE(killed.WaitForPort(setup.port)) << killed.Stderr();
    RawClient client(setup.port);
    ASSERT_EQ(client.Login("eve", "pw"), "OK");
    client.WriteLine(WriteTagLine("C:\\Cadmora\\Music\\Rock\\killed.mp3", 1));
    EXPECT_EQ(client.ReadLine(10s), std::nullopt);
    ASSERT_EQ(killed.WaitExit(10s), 128 + SIGKILL) << killed.Stdout();

    const std::string found = FileBytes(target);
    EXPECT_TRUE(found == (param.newTag ? after : before)) << found.size() << " bytes";
    ExpectStationFields(target);
}

INSTANTIATE_TEST_SUITE_P(Points, TagWriteKilled,
                         ::testing::Values(TagKill{"tag-reserved", false}, TagKill{"tag-written", true}),
                         [](const auto& info) { return "point" + std::to_string(info.index); });

} // namespace
} // namespace zd::e2e
