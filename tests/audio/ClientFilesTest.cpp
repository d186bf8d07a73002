#include "TempInstallation.hpp"

#include "audio/ClientFiles.hpp"
#include "audio/NativePath.hpp"
#include "audio/TVRNFileStream.hpp"
#include "audio/tags/TAPETags.hpp"
#include "common/Error.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace zd {
namespace {

namespace fs = std::filesystem;
using testing::TempInstallation;

// A temporary installation whose music folder holds links of every kind:
// within the drive, to copies outside every drive, to the server's own
// files; and a folder "outside" beside the drives holding the copies. The
// links point only at files inside the temporary folder.
class ClientFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("ZODAVIZI_ROOT_DRIVES");
        SetInstallationRoot((inst_.Root() / "drive_c" / "Cadmora").string());
        song_ = inst_.Put("Cadmora/Music/song.mp3", std::string(400, 's'));
        inst_.Put("Cadmora/Music/notes.txt", "notes");
        inst_.Put("Cadmora/Data/ZODavizi.dat", "accounts");
        inst_.Put("Cadmora/Data/key.pem", "private key");
        inst_.Put("Cadmora/Data/VRNCadmora.dat", "scheduler");
        inst_.Put("Cadmora/Playlists/0101.plg.zdjournal", "journal");
        fs::create_directories(Outside());
        Write(Outside() / "passwd", "root:x:0:0");
        Write(Outside() / "secret.mp3", std::string(400, 'x'));
        const fs::path music = inst_.OnDriveC("Cadmora/Music");
        fs::create_symlink(Outside() / "passwd", music / "out.mp3");
        fs::create_symlink("../../../outside/secret.mp3", music / "outsong.mp3");
        fs::create_directory_symlink(Outside(), music / "OutFolder");
        fs::create_symlink("../Data/ZODavizi.dat", music / "dat.mp3");
        fs::create_symlink("../Data/key.pem", music / "key.mp3");
        fs::create_symlink("../Data/VRNCadmora.dat", music / "vrn.mp3");
        fs::create_symlink("../Playlists/0101.plg.zdjournal", music / "journal.mp3");
        fs::create_symlink("song.mp3", music / "alias.mp3");
        fs::create_symlink("notes.txt", music / "notes.mp3");
        fs::create_directories(music / "folder.mp3");
        ASSERT_EQ(::mkfifo((music / "fifo.mp3").c_str(), 0600), 0);
    }
    void TearDown() override { ::unsetenv("ZODAVIZI_ROOT_DRIVES"); }

    fs::path Outside() const { return inst_.Root() / "outside"; }
    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // Maps another drive and reads the map again (with the environment as it is).
    void Map(const std::string& drive, const fs::path& target)
    {
        fs::create_directory_symlink(target, inst_.Root() / "dosdevices" / drive);
        SetInstallationRoot((inst_.Root() / "drive_c" / "Cadmora").string());
    }

    struct Case {
        std::string name;
        std::optional<std::string> real; // relative to the temporary root; nullopt: no file for a client
        bool write;
    };
    void Check(const Case& c)
    {
        SCOPED_TRACE(c.name);
        const auto read = ClientRealPath(c.name, FileReach::ClientRead);
        ASSERT_EQ(read.has_value(), c.real.has_value()) << read.value_or("(none)");
        if (read) {
            EXPECT_EQ(*read, fs::canonical(inst_.Root() / *c.real).string());
        }
        EXPECT_EQ(ClientRealPath(c.name, FileReach::ClientWrite).has_value(), c.write);
    }

    TempInstallation inst_;
    fs::path song_;
};

TEST_F(ClientFiles, NamesReachOnlyRegularFilesWhoseRealPathIsOnAReachableDrive)
{
    const Case cases[] = {
        {"C:\\Cadmora\\Music\\song.mp3", "drive_c/Cadmora/Music/song.mp3", true},
        {"c:\\cadmora\\music\\ALIAS.MP3", "drive_c/Cadmora/Music/song.mp3", true}, // a link within the drive
        {"C:\\Cadmora\\Music\\notes.mp3", "drive_c/Cadmora/Music/notes.txt", false}, // audio by name, text by file
        {"C:\\Cadmora\\Music\\vrn.mp3", "drive_c/Cadmora/Data/VRNCadmora.dat", false},
        {"C:\\Cadmora\\Music\\out.mp3", std::nullopt, false},       // a link to a file outside every drive
        {"C:\\Cadmora\\Music\\outsong.mp3", std::nullopt, false},
        {"C:\\Cadmora\\Music\\OutFolder\\secret.mp3", std::nullopt, false}, // a linked folder on the way
        {"C:\\Cadmora\\Music\\dat.mp3", std::nullopt, false},       // the server's own files, whatever the link's name
        {"C:\\Cadmora\\Music\\key.mp3", std::nullopt, false},
        {"C:\\Cadmora\\Data\\key.pem", std::nullopt, false},
        {"C:\\Cadmora\\Music\\journal.mp3", std::nullopt, false},
        {"C:\\Cadmora\\Music\\folder.mp3", std::nullopt, false},    // no regular file
        {"C:\\Cadmora\\Music\\fifo.mp3", std::nullopt, false},
        {"C:\\Cadmora\\Music\\missing.mp3", std::nullopt, false},
        {"D:\\song.mp3", std::nullopt, false},                      // not mapped
    };
    for (const Case& c : cases)
        Check(c);
    EXPECT_TRUE(IsClientFileName("C:\\Cadmora\\Music\\out.mp3")) << "the name's form is right; its file is not";
    EXPECT_FALSE(IsClientFileName("D:\\song.mp3"));
    EXPECT_FALSE(IsClientFileName(song_.string()));
}

TEST_F(ClientFiles, AnotherMappedDriveMakesItsFilesReachable)
{
    Map("d:", Outside());
    Check({"C:\\Cadmora\\Music\\outsong.mp3", "outside/secret.mp3", true});
    Check({"C:\\Cadmora\\Music\\out.mp3", "outside/passwd", false});
    EXPECT_TRUE(ClientRealPath("D:\\secret.mp3", FileReach::ClientWrite));
}

// Wine's "z:" maps the file-system root. Only reads of this test's own
// files go through it.
TEST_F(ClientFiles, TheRootDriveIsShutUntilTheOperatorNamesIt)
{
    Map("z:", "/");
    const std::string own = "Z:" + (Outside() / "secret.mp3").string();
    const std::string song = "Z:" + song_.string();
    EXPECT_FALSE(IsClientFileName(own));
    EXPECT_FALSE(ClientRealPath(own, FileReach::ClientRead));
    EXPECT_FALSE(ClientRealPath(song, FileReach::ClientRead)) << "not through a shut drive, even to a file of c:";
    Check({"C:\\Cadmora\\Music\\out.mp3", std::nullopt, false});

    ::setenv("ZODAVIZI_ROOT_DRIVES", "Z:", 1);
    SetInstallationRoot((inst_.Root() / "drive_c" / "Cadmora").string());
    EXPECT_TRUE(IsClientFileName(own));
    EXPECT_EQ(ClientRealPath(own, FileReach::ClientRead), fs::canonical(Outside() / "secret.mp3").string());
    EXPECT_TRUE(ClientRealPath(song, FileReach::ClientRead));
    EXPECT_TRUE(ClientRealPath("C:\\Cadmora\\Music\\out.mp3", FileReach::ClientRead));
    EXPECT_FALSE(ClientRealPath("C:\\Cadmora\\Music\\out.mp3", FileReach::ClientWrite)) << "still no audio";
    EXPECT_FALSE(ClientRealPath("Z:" + inst_.OnDriveC("Cadmora/Data/key.pem").string(), FileReach::ClientRead));
}

// The check is made on what was opened: a path that has turned into a link
// since it was resolved, or runs through a linked folder, opens nothing
// outside.
TEST_F(ClientFiles, OpeningChecksWhatWasOpened)
{
    const std::string music = fs::canonical(inst_.OnDriveC("Cadmora/Music")).string();
    struct OpenCase {
        std::string path;
        bool opens;
    } const cases[] = {
        {fs::canonical(song_).string(), true},
        {music + "/alias.mp3", false},              // a final link is never followed
        {music + "/OutFolder/secret.mp3", false},   // a folder swapped for a link to outside
        {music + "/folder.mp3", false},
        {music + "/fifo.mp3", false},               // never opened, so nothing blocks
        {fs::canonical(inst_.OnDriveC("Cadmora/Data/key.pem")).string(), false},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.path);
        const UniqueFileDescriptor file = OpenClientFile(c.path, O_RDONLY | O_NONBLOCK, FileReach::ClientRead);
        EXPECT_EQ(file.IsDefined(), c.opens);
        if (file) {
            EXPECT_EQ(RealPathOfDescriptor(file.Get()), fs::canonical(song_).string());
        }
    }
}

// The stream and the tag store take the rule: a link named like audio
// reaches neither a file outside nor the server's own, and nothing is written.
TEST_F(ClientFiles, StreamsAndTagStoresOpenOnlyWhatTheRuleAllows)
{
    EXPECT_THROW(TVRNFileStream("C:\\Cadmora\\Music\\out.mp3", kOpenRead | kShareDenyNone, FileReach::ClientRead),
                 FileError);
    EXPECT_THROW(TVRNFileStream("C:\\Cadmora\\Music\\new.mp3", kModeCreate, FileReach::ClientWrite), FileError);
    EXPECT_FALSE(fs::exists(inst_.OnDriveC("Cadmora/Music/new.mp3")));
    TVRNFileStream song("C:\\Cadmora\\Music\\ALIAS.mp3", kOpenReadWrite | kShareDenyNone, FileReach::ClientWrite);
    EXPECT_EQ(song.NativePath(), fs::canonical(song_).string());

    for (const std::string file : {"out.mp3", "dat.mp3", "key.mp3", "notes.mp3", "vrn.mp3"}) {
        SCOPED_TRACE(file);
        const std::string name = "C:\\Cadmora\\Music\\" + file;
        const fs::path target = fs::canonical(inst_.OnDriveC("Cadmora/Music") / file);
        const std::string before = TempInstallation::Read(target);
        {
            TAPETags tags(name, 1, TAPETags::ModeReadWrite, FileReach::ClientWrite);
            EXPECT_TRUE(tags.ReadOnly());
            if (tags.Opened()) {
                tags.SetField("Mood", "Happy");
                tags.WriteTags();
            }
        }
        EXPECT_EQ(TempInstallation::Read(target), before);
    }
    {
        TAPETags tags("C:\\Cadmora\\Music\\alias.mp3", 1, TAPETags::ModeReadWrite, FileReach::ClientWrite);
        ASSERT_TRUE(tags.Opened());
        EXPECT_FALSE(tags.ReadOnly());
        tags.SetField("Mood", "Happy");
        tags.WriteTags();
    }
    EXPECT_EQ(TAPETags(song_.string(), 1, TAPETags::ModeRead).GetField("Mood"), "Happy");
}

} // namespace
} // namespace zd
