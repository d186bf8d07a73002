/*
 * Checks the standard-output log and IsJournalStream. With levels on, each line gains a syslog
 * priority prefix, <3> for an error and <6> otherwise, and with levels off it passes unchanged.
 * IsJournalStream accepts a descriptor only when the given "device:inode" text names its file.
 */
#include "server/StandardOutputLog.hpp"

#include "lib/posix/UniqueFileDescriptor.hpp"
#include "support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zd {
namespace {

TEST(StandardOutputLogTest, LevelFollowsTheTextOfTheLine)
{
    struct Case {
        const char* line;
        const char* withLevels;
    };
    // A line is an error only when asterisks followed by text open the message after the time; a
    // bare "****", or asterisks later in the text, stay at <6>.
    const Case cases[] = {
        {"11/12/2026,10:00:01 User anna logged in", "<6>11/12/2026,10:00:01 User anna logged in"},
        {"11/12/2026,10:00:01 **** EIdReadTimeout", "<3>11/12/2026,10:00:01 **** EIdReadTimeout"},
        // Asterisks later in the text are a user's text, not an error mark.
        {"11/12/2026,10:00:01 User **** x", "<6>11/12/2026,10:00:01 User **** x"},
        {"11/12/2026,10:00:01 ****", "<6>11/12/2026,10:00:01 ****"},
        {"no date at all", "<6>no date at all"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StandardOutputLog(true).Format(c.line), c.withLevels) << c.line;
        EXPECT_EQ(StandardOutputLog(false).Format(c.line), c.line) << c.line;
    }
}

TEST(StandardOutputLogTest, JournalStreamMustNameTheDescriptorsFile)
{
    testsupport::TempFolder folder;
    const std::string path = folder.File("out");
    const UniqueFileDescriptor owner(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    const int fd = owner.Get();
    ASSERT_GE(fd, 0);
    struct stat facts{};
    ASSERT_EQ(::fstat(fd, &facts), 0);
    const std::string match = std::to_string(facts.st_dev) + ":" + std::to_string(facts.st_ino);
    // The same device with the next inode number must not match.
    const std::string other = std::to_string(facts.st_dev) + ":" + std::to_string(facts.st_ino + 1);
    EXPECT_TRUE(IsJournalStream(fd, match.c_str()));
    EXPECT_FALSE(IsJournalStream(fd, other.c_str()));
    // A missing or malformed value is never a match.
    EXPECT_FALSE(IsJournalStream(fd, nullptr));
    EXPECT_FALSE(IsJournalStream(fd, "garbage"));
}

} // namespace
} // namespace zd
