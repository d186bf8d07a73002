// Client names against the real program on a copy of the demo installation:
// links in the music folder to copies outside every drive and to the
// installation's own files, Wine's "z:" drive mapped to the file-system root
// and the operator's word that opens it. Every link and drive points only
// at files inside the test's temporary folder, and nothing is ever written
// through "z:".

#include "DemoInstallation.hpp"
#include "PreviewClient.hpp"
#include "RawClient.hpp"
#include "ServerProcess.hpp"
#include "audio/TagTestFiles.hpp"

#include "audio/tags/TAPETags.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace zd::e2e {
namespace {

namespace fs = std::filesystem;
using namespace testdata;

constexpr std::uint32_t kNewest = 0x5B8A6000; // 2025-12-10 12:00:00

std::string History()
{
    Bytes b;
    for (std::uint32_t i = 0; i < 18; ++i)
        PutLE32(b, kNewest - i * 0x10000);
    return AsText(b);
}

std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first MP3 of the demo music.
fs::path DemoMp3(const fs::path& music)
{
    for (const auto& entry : fs::recursive_directory_iterator(music))
        if (entry.is_regular_file() && entry.path().extension() == ".mp3")
            return entry.path();
    throw std::runtime_error("no MP3 in the demo music");
}

// The Windows name of a native path under a drive whose target is root.
std::string OnDrive(const std::string& letter, const fs::path& root, const fs::path& path)
{
    std::string name = letter + ":";
    for (const char c : "/" + fs::relative(path, root).generic_string())
        name += c == '/' ? '\\' : c;
    return name;
}

// A preview's target for a Windows name: "/" for "\", "%20" for spaces.
std::string PreviewTarget(const std::string& name)
{
    std::string target;
    for (const char c : name)
        target += c == '\\' ? std::string("/") : c == ' ' ? std::string("%20") : std::string(1, c);
    return target + ".mp3";
}

// One session of the demo user; each command's answer as the client sees it.
class Session {
public:
    explicit Session(std::uint16_t port) : client_(port)
    {
        if (client_.Login("demo", "demo") != "OK")
            throw std::runtime_error("login failed");
    }

    std::string Exists(const std::string& name)
    {
        client_.WriteLine("Exists=" + name);
        return client_.ReadLine().value_or("<time-out>");
    }
    std::string Hint(const std::string& name)
    {
        client_.WriteLine("FileHint=" + name);
        const std::size_t size = std::stoul(client_.ReadLine().value_or("0"));
        return size == 0 ? std::string() : client_.ReadExact(size).value_or("<time-out>");
    }
    std::string Check(const std::string& name)
    {
        const std::string list = name + ",";
        client_.WriteLine("FileCheck=" + std::to_string(list.size()));
        client_.WriteLine(list);
        return client_.ReadLine().value_or("<time-out>");
    }
    std::string WriteTag(const std::string& name)
    {
        client_.WriteLine("WriteTag=" + name + "\x1F" "Mood\x1F" "Changed");
        return client_.ReadLine().value_or("<time-out>");
    }
    // "Scheduled=" has no reply: an existence query after it marks its end.
    void Schedule(const std::string& name)
    {
        client_.WriteLine("Scheduled=1," + std::to_string(kNewest + 0x10000) + ",\"" + name + "\"");
        client_.WriteLine("Exists=C:\\none.mp3");
        client_.ReadLine();
    }

private:
    RawClient client_;
};

std::string PreviewStatus(std::uint16_t port, const std::string& name)
{
    PreviewClient client(port);
    client.Request(PreviewTarget(name), PreviewClient::Credentials("demo", "demo"));
    return client.ReadHead().Status;
}

// Links in the music folder ("Music/Links/"): to copies outside every
// drive ("<prefix>/outside/"), to the installation's own files, and one to
// a song inside the drive that works as any other name.
class DriveConfinement : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        demo_ = std::make_unique<DemoInstallation>();
        const fs::path outside = demo_->Prefix() / "outside";
        const fs::path links = demo_->MusicFolder() / "Links";
        fs::create_directories(outside);
        fs::create_directories(links);
        std::ofstream(outside / "passwd", std::ios::binary) << "root:x:0:0:root:/root:/bin/bash\n" << std::string(300, '#');
        std::ofstream(outside / "shadow", std::ios::binary) << "root:$6$fake$:19000:0:99999:7:::\n" << std::string(300, '#');
        fs::copy_file(DemoMp3(demo_->MusicFolder()), outside / "song.mp3");
        {
            TAPETags tags((outside / "song.mp3").string(), 1, TAPETags::ModeReadWrite);
            tags.SetField("XLastScheduled", History());
            tags.WriteTags();
        }
        fs::copy_file(DemoMp3(demo_->MusicFolder()), demo_->MusicFolder() / "inside.mp3");
        const std::map<std::string, fs::path> targets = {
            {"passwd.mp3", outside / "passwd"},
            {"shadow.mp3", outside / "shadow"},
            {"song.mp3", outside / "song.mp3"},
            {"dat.mp3", demo_->DataFolder() / "ZODavizi.dat"},
            {"key.mp3", demo_->DataFolder() / "key.pem"}, // made by the server at its start
            {"inside.mp3", demo_->MusicFolder() / "inside.mp3"},
        };
        for (const auto& [link, target] : targets)
            fs::create_symlink(target, links / link);
        // Wine's root drive, shut: the server starts without the operator's word.
        fs::create_directory_symlink("/", demo_->Prefix() / "dosdevices" / "z:");
        port_ = FreePort();
        server_ = RunHeadlessServer(demo_->RootArgument(), port_);
    }
    static void TearDownTestSuite()
    {
        server_.reset();
        demo_.reset();
    }

    static std::string Link(const std::string& file) { return "C:\\Cadmora\\Music\\Links\\" + file; }
    static fs::path Target(const std::string& file) { return fs::canonical(demo_->MusicFolder() / "Links" / file); }

    static inline std::unique_ptr<DemoInstallation> demo_;
    static inline std::unique_ptr<ServerProcess> server_;
    static inline std::uint16_t port_ = 0;
};

// Every command that takes a file name refuses a link that leads outside
// the drives or to the server's own files, whatever the link is called,
// and leaves the file as it was; the same commands through a link within
// the drive work.
TEST_F(DriveConfinement, LinksOutOfTheDrivesReachNothing)
{
    Session session(port_);
    for (const char* file : {"passwd.mp3", "shadow.mp3", "song.mp3", "dat.mp3", "key.mp3"}) {
        SCOPED_TRACE(file);
        const fs::path target = Target(file);
        ASSERT_TRUE(fs::is_regular_file(target));
        const std::string before = Contents(target);
        const auto written = fs::last_write_time(target);
        const std::string name = Link(file);
        EXPECT_EQ(session.Exists(name), "0");
        EXPECT_EQ(session.Hint(name), "");
        EXPECT_EQ(session.Check(name), "0,0,0,0");
        EXPECT_EQ(session.WriteTag(name), "Fail");
        session.Schedule(name);
        EXPECT_EQ(PreviewStatus(port_, name), "HTTP/1.1 404 Not Found");
        EXPECT_TRUE(Contents(target) == before) << "the file is untouched";
        EXPECT_EQ(fs::last_write_time(target), written);
    }

    const std::string inside = Link("inside.mp3");
    EXPECT_EQ(session.Exists(inside), "1");
    EXPECT_NE(session.Hint(inside), "");
    EXPECT_EQ(session.WriteTag(inside), "OK");
    EXPECT_EQ(TAPETags(Target("inside.mp3").string(), 1, TAPETags::ModeRead).GetField("Mood"), "Changed");
    EXPECT_EQ(PreviewStatus(port_, inside), "HTTP/1.1 200 OK");
}

// The server's own files are out of reach by their own names too.
TEST_F(DriveConfinement, TheServersOwnFilesAreNoClientFiles)
{
    Session session(port_);
    for (const char* file : {"ZODavizi.dat", "ZODavizi.bak", "key.pem", "cert.pem"}) {
        SCOPED_TRACE(file);
        const std::string name = "C:\\Cadmora\\Data\\" + std::string(file);
        EXPECT_EQ(session.Exists(name), "0");
        EXPECT_EQ(session.WriteTag(name), "Fail");
    }
    EXPECT_EQ(session.Exists("C:\\Cadmora\\Data\\VRNCadmora.dat"), "1") << "the scheduler's files stay visible";
}

// The root drive is shut: neither a file of the test's own folder nor one
// of drive C is reached through it. Only reads are sent through "z:".
TEST_F(DriveConfinement, TheRootDriveIsShutWithoutTheOperatorsWord)
{
    Session session(port_);
    const std::string song = OnDrive("Z", "/", demo_->Prefix() / "outside" / "song.mp3");
    const std::string inside = OnDrive("Z", "/", demo_->MusicFolder() / "inside.mp3");
    for (const std::string& name : {song, inside}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(session.Exists(name), "0");
        EXPECT_EQ(session.Hint(name), "");
        EXPECT_EQ(session.Check(name), "0,0,0,0");
        EXPECT_EQ(PreviewStatus(port_, name), "HTTP/1.1 404 Not Found");
    }
}

// zdlibrary and the server agree: the builder names in its records exactly
// the links the server reaches.
TEST_F(DriveConfinement, TheLibraryBuilderSkipsWhatTheServerRefuses)
{
    ServerProcess builder(BuiltProgram("zdlibrary"),
                          {"--data", demo_->DataFolder().string(), (demo_->MusicFolder() / "Links").string()});
    ASSERT_EQ(builder.WaitExit(std::chrono::seconds(60)), 0) << builder.Stderr();
    const std::string out = builder.Stdout();
    Session session(port_);
    for (const char* file : {"song.mp3", "dat.mp3", "key.mp3", "inside.mp3"}) {
        SCOPED_TRACE(file);
        const bool skipped = out.find("Links/" + std::string(file) + ": outside the drives clients may reach")
                             != std::string::npos;
        EXPECT_EQ(skipped, session.Exists(Link(file)) == "0") << out;
    }
    EXPECT_NE(out.find("1 file in"), std::string::npos) << out;
}

// With ZODAVIZI_ROOT_DRIVES naming "z", the operator opens the root drive:
// the test's own files are read through it, the server's own files still
// are not. Only reads go through "z:".
TEST(RootDrive, OpensWhenTheOperatorNamesIt)
{
    DemoInstallation demo;
    fs::create_directory_symlink("/", demo.Prefix() / "dosdevices" / "z:");
    const fs::path own = demo.Prefix() / "own.mp3";
    fs::copy_file(DemoMp3(demo.MusicFolder()), own);
    const std::uint16_t port = FreePort();
    ServerProcess server(BuiltProgram("zodavizi"),
                         {"--headless", "-a", demo.RootArgument(), "--listen", "127.0.0.1:" + std::to_string(port)},
                         {"ZODAVIZI_UPNP=off", "ZODAVIZI_ROOT_DRIVES=z"});
    ASSERT_TRUE(server.WaitForPort(port)) << server.Stderr();
    Session session(port);
    const std::string name = OnDrive("Z", "/", own);
    EXPECT_EQ(session.Exists(name), "1");
    EXPECT_NE(session.Hint(name), "");
    EXPECT_NE(session.Check(name), "0,0,0,0");
    EXPECT_EQ(PreviewStatus(port, name), "HTTP/1.1 200 OK");
    EXPECT_EQ(session.Exists(OnDrive("Z", "/", demo.DataFolder() / "key.pem")), "0");
    EXPECT_EQ(session.Exists(OnDrive("Z", "/", demo.DataFolder() / "ZODavizi.dat")), "0");
}

} // namespace
} // namespace zd::e2e
