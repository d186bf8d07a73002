/*
 * Tests FileReplacement and ReplaceFileContent, which write new content into a temporary file
 * beside the target and move it over the target only on Commit. Helpers read a file, overwrite
 * one, list a folder in sorted order and read permission bits. Version(n) makes contents of
 * different sizes and bytes, so a mix of two versions is caught. The cases cover kept and
 * owner-only permissions, cleanup after each kind of failure, refusal of a temporary name that is
 * no plain file, two writers of one target, SIGKILL at spread-out moments in forked writers, and a
 * full tmpfs in a private mount namespace.
 */
#include "lib/posix/FileReplacement.hpp"

#include "common/Error.hpp"
#include "support/TempFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace zd {
namespace {

using testsupport::TempFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A file that cannot be opened reads as an empty string.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const std::string& path, const std::string& bytes)
{
    // trunc makes Put replace the whole content, not append to it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> Names(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The entries are sorted because directory order is unspecified and ElementsAre checks order.
    std::sort(names.begin(), names.end());
    return names;
}

unsigned ModeOf(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type; a
    // failed stat leaves st zeroed, giving 0.
    return st.st_mode & 07777;
}

// Version `n` of a file: its own size and bytes, so a mix of two is seen.
std::string Version(int n)
{
    // The size grows by 4099 bytes per version: n=1 gives 98304+4099 = 102403 bytes and n=2 gives
    // 106502. The letter offset 13n wraps at 26, so n=2 has n=0's pattern but not its size.
    std::string bytes(96 * 1024 + static_cast<std::size_t>(n) * 4099, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + static_cast<std::size_t>(n) * 13) % 26);
    return bytes;
}

TEST(FileReplacement, ReplacesTheWholeFileKeepingItsPermissions)
{
    TempFolder folder;
    const std::string target = folder.File("entry.desktop");
    Put(target, "old");
    ::chmod(target.c_str(), 0640);

    FileReplacement replacement(target);
    replacement.Write(std::string_view("new "));
    replacement.Write(std::string_view("content"));
    // Until Commit the target is unchanged, and the new bytes sit in "entry.desktop.tmp", the
    // default suffix.
    EXPECT_EQ(Read(target), "old");  // untouched until the commit
    EXPECT_THAT(Names(folder.Path()), ElementsAre("entry.desktop", "entry.desktop.tmp"));
    replacement.Commit();

    EXPECT_EQ(Read(target), "new content");
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_THAT(Names(folder.Path()), ElementsAre("entry.desktop"));
}

TEST(FileReplacement, OwnerOnlyFilesAreNeverReadableByOthers)
{
    TempFolder folder;
    const std::string target = folder.File("ZODavizi.dat");
    Put(target, "old");
    ::chmod(target.c_str(), 0644);
    // A world-writable leftover at the temporary name must not pass its mode to the new file.
    Put(target + ".zdpart", "left by a crash");
    ::chmod((target + ".zdpart").c_str(), 0666);

    FileReplacement replacement(target, FilePermissions::OwnerOnly, ".zdpart");
    // The temporary file is 0600 even though the leftover was 0666 and the target 0644.
    EXPECT_EQ(ModeOf(replacement.TemporaryPath()), 0600u);
    EXPECT_EQ(Read(replacement.TemporaryPath()), "");  // the leftover is taken over, emptied
    replacement.Write(std::string_view("accounts"));
    replacement.Commit();

    EXPECT_EQ(Read(target), "accounts");
    EXPECT_EQ(ModeOf(target), 0600u);
    EXPECT_THAT(Names(folder.Path()), ElementsAre("ZODavizi.dat"));
}

TEST(FileReplacement, EveryFailureLeavesTheTargetAndNoTemporaryFile)
{
    TempFolder folder;
    const std::string target = folder.File("Rock.dat");
    Put(target, "old");

    {
        // Destroyed without Commit, the replacement removes its temporary file and leaves the
        // target alone.
        FileReplacement dropped(target);
        dropped.Write(std::string_view("half"));
    }
    EXPECT_EQ(Read(target), "old");
    EXPECT_THAT(Names(folder.Path()), ElementsAre("Rock.dat"));

    FileReplacement abandoned(target);
    // After Abandon, a Write throws FileError and no temporary file remains.
    abandoned.Abandon();
    EXPECT_THAT([&] { abandoned.Write(std::string_view("x")); },
                ::testing::ThrowsMessage<FileError>(HasSubstr("Cannot write file")));
    EXPECT_THAT(Names(folder.Path()), ElementsAre("Rock.dat"));

    // A folder cannot take the target's name.
    const std::string folderTarget = folder.File("sub");
    std::filesystem::create_directory(folderTarget);
    FileReplacement overFolder(folderTarget);
    overFolder.Write(std::string_view("x"));
    // Renaming a file onto a directory fails, and the directory and folder stay as they were.
    EXPECT_THAT([&] { overFolder.Commit(); }, ::testing::ThrowsMessage<FileError>(StartsWith("Cannot rename file")));
    EXPECT_TRUE(std::filesystem::is_directory(folderTarget));
    EXPECT_THAT(Names(folder.Path()), ElementsAre("Rock.dat", "sub"));
}

TEST(FileReplacement, ATemporaryNameThatIsNoPlainFileIsRefusedAndLeftAlone)
{
    TempFolder folder;
    const std::string target = folder.File("VTUsers.log");
    const std::string outside = folder.File("passwd copy");
    Put(target, "old");
    Put(outside, "root:x:0:0");
    // One temporary name is a symlink to another file and the other is a directory; neither may be
    // opened or written through.
    std::filesystem::create_symlink(outside, target + ".tmp");
    std::filesystem::create_directory(target + ".zdpart");

    for (const char* suffix : {".tmp", ".zdpart"}) {
        SCOPED_TRACE(suffix);
        // The fourth argument is the name used in the error message, which names the temporary
        // path with that shown name.
        EXPECT_THAT([&] { FileReplacement replacement(target, FilePermissions::LikeTarget, suffix, "C:\\VTUsers.log"); },
                    ::testing::ThrowsMessage<FileError>(
                        StartsWith(std::string("Cannot create file \"C:\\VTUsers.log") + suffix + "\". ")));
    }
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Read(outside), "root:x:0:0");
    EXPECT_TRUE(std::filesystem::is_symlink(target + ".tmp"));
}

TEST(FileReplacement, TwoWritersOfOneTargetTakeTurns)
{
    TempFolder folder;
    const std::string target = folder.File("Categories.dat");
    Put(target, Version(0));

    // The first writer stops halfway to hold the target while the second starts.
    auto first = std::make_unique<FileReplacement>(target);
    first->Write(Version(1).substr(0, 5000));
    std::thread second([&] { ReplaceFileContent(target, Version(2)); });
    // The second waits for the first; were it to empty the shared temporary
    // file now, the first's commit would put a mix in place.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    first->Write(Version(1).substr(5000));
    first->Commit();
    // Either version is allowed, since the second may commit between the first's commit and this
    // read.
    EXPECT_TRUE(Read(target) == Version(1) || Read(target) == Version(2));
    // Dropping the first replacement lets the second finish, and Version(2) lands last.
    first.reset();
    second.join();

    EXPECT_TRUE(Read(target) == Version(2));
    EXPECT_THAT(Names(folder.Path()), ElementsAre("Categories.dat"));
}

TEST(FileReplacement, AKillAtAnyPointLeavesTheOldFileOrAWholeNewOne)
{
    TempFolder folder;
    const std::string target = folder.File("VTUsers.log");
    constexpr int kVersions = 6;
    Put(target, Version(0));

    // Each child replaces the file again and again, in pieces, until it is
    // killed; the kills land at spread-out moments of those writes.
    for (int round = 0; round < 24; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // n runs 1, 2, 3, 4, 5, 1 (5 % 5 + 1 = 1) and never 0, so each commit changes the
            // content.
            for (int n = 1;; n = n % (kVersions - 1) + 1) {
                try {
                    const std::string bytes = Version(n);
                    FileReplacement replacement(target);
                    for (std::size_t at = 0; at < bytes.size(); at += 8192)
                        replacement.Write(std::string_view(bytes).substr(at, 8192));
                    replacement.Commit();
                } catch (...) {
                    ::_exit(2);
                }
            }
        }
        // The delay grows from 1.5 ms in round 0 to 1500 + 23 * 1700 = 40600 µs in round 23.
        std::this_thread::sleep_for(std::chrono::microseconds(1500 + round * 1700));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed instead of being killed";
        const std::string found = Read(target);
        bool whole = false;
        // Any whole version from 0 to 5 passes; anything else is a torn file.
        for (int n = 0; n < kVersions; ++n)
            whole = whole || found == Version(n);
        ASSERT_TRUE(whole) << "round " << round << ": " << found.size() << " bytes, no version";
    }

    // A replacement after the kills still works, and it leaves no temporary file from the killed
    // writers.
    ReplaceFileContent(target, "after the kills");
    EXPECT_EQ(Read(target), "after the kills");
    EXPECT_THAT(Names(folder.Path()), ElementsAre("VTUsers.log"));
}

// Runs the check in a child with a private mount namespace where `folder`
// is a 64 KiB tmpfs; gives what the check reports ("skip: ..." when no such
// tmpfs can be made here).
std::string OnASmallDisk(const std::string& folder, std::string (*check)(const std::string&))
{
    // The pipe carries the child's report back, since the tmpfs exists only inside the child's
    // namespace.
    int ends[2];
    if (::pipe(ends) != 0)
        return "skip: no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        std::string report;
        // unshare gives the child its own mount table, the private remount of / keeps the new
        // mount from reaching the parent, and the 64 KiB tmpfs is then laid over folder.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("zdfull", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
            report = std::string("skip: ") + std::strerror(errno);
        } else {
            try {
                report = check(folder);
            } catch (const std::exception& error) {
                report = std::string("unexpected: ") + error.what();
            }
        }
        // The report is written once; _exit then ends the child without running the test
        // framework's cleanup.
        [[maybe_unused]] const auto written = ::write(ends[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string report;
    char chunk[256];
    // Reads until EOF, which comes when the child exits and its write end closes.
    for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<std::size_t>(n));
    ::close(ends[0]);
    ::waitpid(child, nullptr, 0);
    return report;
}

std::string ReplaceOnAFullDisk(const std::string& folder)
{
    const std::string target = folder + "/Rock.dat";
    const std::string old = Version(0).substr(0, 8000);
    const std::string bigger = Version(1).substr(0, 40000);
    Put(target, old);
    // 64 KiB less 48 KiB of filler and the 8000-byte old file leaves about 8 KiB, too little for
    // the 40000-byte replacement.
    Put(folder + "/filler", std::string(48 * 1024, 'f'));  // about 8 KiB stay free
    std::string report;
    try {
        ReplaceFileContent(target, bigger);
        report += "the replacement did not fail; ";
    } catch (const FileError& error) {
        // Only an EWriteError whose message carries the ENOSPC text counts as the expected
        // failure.
        if (error.ClassName() != "EWriteError" || std::string(error.what()).find("No space left on device") == std::string::npos)
            report += std::string("wrong error: ") + error.what() + "; ";
    }
    if (Read(target) != old)
        report += "the old file changed; ";
    // Names is sorted, so a clean folder lists exactly "Rock.dat" then "filler".
    if (Names(folder) != std::vector<std::string>{"Rock.dat", "filler"})
        report += "a temporary file stayed; ";
    // Once there is room the same replacement goes through.
    std::filesystem::remove(folder + "/filler");
    ReplaceFileContent(target, bigger);
    if (Read(target) != bigger)
        report += "the later replacement did not land; ";
    return report.empty() ? "ok" : report;
}

TEST(FileReplacement, AFullDiskLeavesTheOldFileAndNoTemporaryFile)
{
    // Making a mount namespace and mounting tmpfs need root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a private tmpfs";
    TempFolder folder;
    const std::string report = OnASmallDisk(folder.Path().string(), &ReplaceOnAFullDisk);
    // The child reports "skip: " plus the errno text when the namespace or mount cannot be made.
    if (report.starts_with("skip: "))
        GTEST_SKIP() << report;
    EXPECT_EQ(report, "ok");
}

} // namespace
} // namespace zd
