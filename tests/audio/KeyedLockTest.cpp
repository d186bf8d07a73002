#include "audio/FileIdentity.hpp"
#include "audio/KeyedLock.hpp"
#include "audio/NativePath.hpp"
#include "audio/TVRNFileStream.hpp"

#include "TempInstallation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

namespace zd {
namespace {

using namespace std::chrono_literals;
using zd::testing::TempInstallation;
namespace fs = std::filesystem;

TEST(KeyedLock, AKeyHasOneHolderAndIsFreedWithItsLastOwner)
{
    KeyedLock<std::string> lock;
    auto first = lock.TryAcquire("a");
    ASSERT_TRUE(first);
    EXPECT_FALSE(lock.TryAcquire("a"));
    EXPECT_TRUE(lock.TryAcquire("b")) << "other keys are free";

    auto moved = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_FALSE(lock.TryAcquire("a")) << "a move keeps the key held";
    first.Release(); // an empty hold frees nothing
    EXPECT_FALSE(lock.TryAcquire("a"));

    moved = lock.TryAcquire("c"); // assigning frees what the hold had
    EXPECT_TRUE(lock.TryAcquire("a"));
    EXPECT_FALSE(lock.TryAcquire("c"));
    moved.Release();
    EXPECT_TRUE(lock.TryAcquire("c"));
}

TEST(KeyedLock, AcquireWaitsForTheHolder)
{
    KeyedLock<const void*> lock;
    const int account = 0;
    auto held = lock.Acquire(&account);
    std::promise<void> acquired;
    std::thread waiter([&] {
        auto mine = lock.Acquire(&account);
        acquired.set_value();
    });
    auto done = acquired.get_future();
    EXPECT_EQ(done.wait_for(50ms), std::future_status::timeout);
    held.Release();
    EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
    waiter.join();
    EXPECT_TRUE(lock.TryAcquire(&account)) << "the waiter freed it on leaving";
}

// Every name that reaches one file gives one identity: another letter case
// through the drive map, a linked folder, an open descriptor. A file that
// does not exist yet is its folder plus its case-folded name, also for a
// name with accents.
TEST(FileIdentity, EveryNameOfOneFileGivesOneIdentity)
{
    TempInstallation installation;
    const auto file = installation.Put("Cadmora/Music/Song.mp3", "audio");
    installation.Put("Cadmora/Music/Other.mp3", "audio");
    fs::create_directory_symlink(installation.OnDriveC("Cadmora/Music"), installation.OnDriveC("Linked"));
    const auto native = [](const std::string& name) { return NativePathOf(name).value(); };

    const std::string identity = FileIdentityOf(file.string());
    EXPECT_EQ(FileIdentityOf(native("C:\\CADMORA\\music\\song.MP3")), identity);
    EXPECT_EQ(FileIdentityOf(native("C:\\Linked\\Song.mp3")), identity);
    {
        const TVRNFileStream open(native("C:\\Cadmora\\Music\\Song.mp3"), kOpenRead | kShareDenyNone);
        EXPECT_EQ(FileIdentityOf(open.Handle()), identity);
    }
    EXPECT_NE(FileIdentityOf(native("C:\\Cadmora\\Music\\Other.mp3")), identity);
    EXPECT_EQ(FileIdentityOf(-1), "");

    const std::string missing = FileIdentityOf(native("C:\\Cadmora\\Music\\New Take.wav"));
    EXPECT_EQ(FileIdentityOf(native("C:\\Linked\\NEW TAKE.WAV")), missing);
    EXPECT_EQ(NameIdentityOf(native("C:\\Cadmora\\Music\\New Take.wav")), missing);
    EXPECT_NE(NameIdentityOf(native("C:\\Cadmora\\Music\\Other Take.wav")), missing);
    EXPECT_EQ(NameIdentityOf(native("\x7f" "C:\\Cadmora\\Music\\Éte.wav")),
              NameIdentityOf(native("\x7f" "C:\\Cadmora\\Music\\éTE.wav")));
}

// A rename over a name gives it a new file; the name's identity stays, which
// is what work that replaces a file by rename must hold on to.
TEST(FileIdentity, ARenameChangesTheFileButNotTheName)
{
    TempInstallation installation;
    const auto target = installation.Put("Cadmora/VoiceTracks/take.wav", "old");
    const auto replacement = installation.Put("Cadmora/VoiceTracks/take.wav.zdpart", "new");
    const std::string fileBefore = FileIdentityOf(target.string());
    const std::string nameBefore = NameIdentityOf(target.string());
    fs::rename(replacement, target);
    EXPECT_NE(FileIdentityOf(target.string()), fileBefore);
    EXPECT_EQ(NameIdentityOf(target.string()), nameBefore);
}

} // namespace
} // namespace zd
