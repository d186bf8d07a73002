/*
 * Checks how TVRNFileStream's share flags decide whether a second open of one file succeeds. The
 * opens are tried between two handles in this process, against a handle held by a forked child,
 * and against a plain fcntl record lock. kCases pairs the mode of a handle kept open with the mode
 * of a later attempt and the expected result. Opens turns each attempt into a bool and checks the
 * refusal message. Before each case the fixture writes the playlist into a fresh temporary
 * installation, and kName reaches that file through its drive-letter form.
 */
#include "TempInstallation.hpp"

#include "audio/TVRNFileStream.hpp"
#include "common/Error.hpp"
#include "lib/posix/UniqueFileDescriptor.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

namespace zd {
namespace {

using testing::TempInstallation;

constexpr const char* kName = "C:\\Cadmora\\Playlists\\0101.plg";

// label names the case in failure output; held is the mode of the handle kept open; requested is
// the mode of the second attempt; opens is whether that attempt must succeed.
struct ShareCase {
    const char* label;
    std::uint16_t held;
    std::uint16_t requested;
    bool opens;
};

// A holder that shares nothing (exclusive, compat, deny-read or create) refuses every attempt. A
// deny-write holder admits only read-only attempts that themselves let readers in. Deny-none
// holders coexist with any deny-none attempt.
const ShareCase kCases[] = {
    {"no sharing refuses a writer", kOpenReadWrite | kShareExclusive, kOpenReadWrite | kShareDenyNone, false},
    {"no sharing refuses a reader", kOpenReadWrite | kShareExclusive, kOpenRead | kShareDenyNone, false},
    {"no sharing refuses a second locker", kOpenReadWrite | kShareExclusive, kOpenReadWrite | kShareExclusive, false},
    {"compat read shares nothing", kOpenRead | kShareCompat, kOpenRead | kShareDenyNone, false},
    {"deny readers shares nothing", kOpenReadWrite | kShareDenyRead, kOpenRead | kShareDenyNone, false},
    {"create shares nothing", kModeCreate, kOpenRead | kShareDenyNone, false},
    {"deny writers admits a reader", kOpenRead | kShareDenyWrite, kOpenRead | kShareDenyNone, true},
    {"deny writers admits a reader denying writers", kOpenRead | kShareDenyWrite, kOpenRead | kShareDenyWrite, true},
    {"deny writers refuses a writer", kOpenRead | kShareDenyWrite, kOpenWrite | kShareDenyNone, false},
    {"deny writers refuses a reader-writer", kOpenRead | kShareDenyWrite, kOpenReadWrite | kShareDenyNone, false},
    {"deny writers refuses one sharing nothing", kOpenRead | kShareDenyWrite, kOpenRead | kShareExclusive, false},
    {"deny writers refuses create", kOpenRead | kShareDenyWrite, kModeCreate, false},
    {"deny nothing: writers coexist", kOpenReadWrite | kShareDenyNone, kOpenReadWrite | kShareDenyNone, true},
    {"deny nothing: reader and writer", kOpenRead | kShareDenyNone, kOpenReadWrite | kShareDenyNone, true},
    {"deny nothing: readers coexist", kOpenRead | kShareDenyNone, kOpenRead | kShareDenyNone, true},
};

// Tries the open; on refusal checks the message names the share conflict.
bool Opens(std::uint16_t mode, const char* label)
{
    try {
        // The stream is destroyed at once, so a successful attempt holds nothing after the
        // function returns.
        TVRNFileStream s(kName, mode);
        return true;
    } catch (const FileError& error) {
        // A refusal counts only when its message contains kFileInUseText; any other FileError
        // still returns false but fails this check.
        EXPECT_NE(std::string(error.what()).find(kFileInUseText), std::string::npos) << label << ": " << error.what();
        return false;
    }
}

class ShareModes : public ::testing::Test {
protected:
    // Fresh content for each case lets RefusedCreateKeepsTheContent compare the bytes exactly.
    void SetUp() override { path_ = inst_.Put("Cadmora/Playlists/0101.plg", "B,a\r\nline\r\n"); }
    TempInstallation inst_;
    std::filesystem::path path_;
};

TEST_F(ShareModes, BetweenHandlesOfThisProcess)
{
    for (const auto& c : kCases) {
        // optional lets the holder close partway through the iteration, through reset(), before
        // the second check.
        std::optional<TVRNFileStream> held;
        held.emplace(kName, c.held);
        EXPECT_EQ(Opens(c.requested, c.label), c.opens) << c.label;
        held.reset();
        // Once the holder is closed, every requested mode opens, which shows that the refusal came
        // only from the held handle.
        EXPECT_TRUE(Opens(c.requested, c.label)) << c.label << " after the holder closed";
    }
}

// Runs hold() in a forked child that keeps its handle open until told to
// end, and calls check() in the parent meanwhile.
template <typename Hold, typename Check>
void WithChildHolding(Hold&& hold, Check&& check)
{
    // Two pipes: the child writes one byte to "ready" after hold() returns, and the parent ends
    // the child's wait on "done" by closing its write end.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFileDescriptor readyRead(ends[0]);
    UniqueFileDescriptor readyWrite(ends[1]);
    ASSERT_EQ(::pipe(ends), 0);
    UniqueFileDescriptor doneRead(ends[0]);
    UniqueFileDescriptor doneWrite(ends[1]);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child must close its copy of doneWrite, or its own open write end would keep its
        // read below from ever seeing end of file.
        readyRead.Reset();
        doneWrite.Reset();
        const char ok = hold() ? '1' : '0';
        (void)!::write(readyWrite.Get(), &ok, 1);
        char end = 0;
        (void)!::read(doneRead.Get(), &end, 1);
        ::_exit(0);
    }
    // With the parent's readyWrite closed, a child that dies before writing makes the read below
    // return 0 instead of blocking forever.
    readyWrite.Reset();
    doneRead.Reset();
    char ok = 0;
    // Blocking here means check() runs only while the child's handle is open.
    ASSERT_EQ(::read(readyRead.Get(), &ok, 1), 1);
    EXPECT_EQ(ok, '1');
    check();
    // Closing the last write end gives the child end of file; its _exit then skips the destructors
    // of its forked copy of the process.
    doneWrite.Reset();
    int status = 0;
    ::waitpid(child, &status, 0);
    readyRead.Reset();
    // Only a normal exit with status 0 counts, so a child that crashed or was killed fails the
    // case.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ShareModes, AgainstAnotherProcess)
{
    for (const auto& c : kCases) {
        std::optional<TVRNFileStream> held; // lives in the child only
        WithChildHolding(
            [&] {
                try {
                    // Failures become false inside the child, so no exception unwinds through the
                    // forked copy of the test runner; the parent sees them as a byte other than
                    // '1'.
                    held.emplace(kName, c.held);
                    return true;
                } catch (...) {
                    return false;
                }
            },
            [&] { EXPECT_EQ(Opens(c.requested, c.label), c.opens) << c.label; });
    }
}

TEST_F(ShareModes, ClassicRecordLockOfAnotherProgramIsSeen)
{
    WithChildHolding(
        [&] {
            // The file is opened by its host path with a plain open, so the lock comes from
            // outside TVRNFileStream.
            const int fd = ::open(path_.c_str(), O_RDWR);
            // The zero-initialised l_start and l_len make the write lock cover the whole file from
            // offset 0 to its end, however far it grows.
            flock fl{};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            return fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0; // the fd stays open until _exit
        },
        [&] {
            // A reader that denies nothing and an exclusive opener are both refused while the
            // record lock is held.
            EXPECT_FALSE(Opens(kOpenRead | kShareDenyNone, "classic lock"));
            EXPECT_FALSE(Opens(kOpenReadWrite | kShareExclusive, "classic lock"));
        });
}

TEST_F(ShareModes, RefusedCreateKeepsTheContent)
{
    TVRNFileStream held(kName, kOpenRead | kShareDenyWrite);
    EXPECT_FALSE(Opens(kModeCreate, "create"));
    // The refused create must not truncate the file before the share check fails.
    EXPECT_EQ(TempInstallation::Read(path_), "B,a\r\nline\r\n");
}

TEST_F(ShareModes, ReadOnlyFileSharingNothingFallsBackToAReadLock)
{
    // Permission bits do not stop root, so the read-only setup would prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens read-only files for writing";
    // With the file made owner-read-only, an exclusive open cannot get write access.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_read);
    TVRNFileStream held(kName, kOpenRead | kShareExclusive);
    EXPECT_TRUE(held.HasHandle());
    // The holder ends with a read lock, as the case name says, so a reader that denies nothing
    // still opens beside it.
    EXPECT_TRUE(Opens(kOpenRead | kShareDenyNone, "reader"));
}

} // namespace
} // namespace zd
