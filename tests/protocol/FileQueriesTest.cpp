/*
 * Checks the file queries against fixed inputs and real files. ChangeScheduledHistory is driven
 * through a table of add and remove cases on an 18-slot history of packed date-times. Each case is
 * rebuilt from a slot list by History, so the expected bytes compare directly. IsTaggableAudioFile
 * is checked by name alone. FileCheckReply and IsClientFileName run against small tagged MP3s that
 * the FileCheck fixture writes onto a temporary installation's drive C, with write times set some
 * days back.
 */
#include "audio/TempInstallation.hpp"
#include "audio/ClientFiles.hpp"
#include "audio/NativePath.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "audio/TagTestFiles.hpp"
#include "audio/tags/TAPETags.hpp"
#include "common/DosTime.hpp"
#include "protocol/FileQueries.hpp"

namespace zd {
namespace {

using Slots = std::vector<std::uint32_t>;

// Lays the slots out as the 72-byte history the query edits: 18 values of four bytes each, lowest
// byte first, so 0x5B8A6000 becomes the bytes 00 60 8A 5B.
std::string History(const Slots& slots)
{
    std::string bytes;
    for (std::size_t i = 0; i < 18; ++i) {
        // Slots past the end of the list are filled with 0x00210000, in the before and the after
        // histories alike.
        const std::uint32_t v = i < slots.size() ? slots[i] : 0x00210000u;
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<char>(v >> (8 * b)));
    }
    return bytes;
}

// Eighteen slots, newest first, so the list fills the history and leaves no filler.
Slots Full(std::uint32_t newest)
{
    Slots s;
    for (std::uint32_t i = 0; i < 18; ++i)
        s.push_back(newest - i * 0x10000u); // one day apart
    return s;
}

TEST(ScheduledHistory, AddsAndRemovesSlots)
{
    // Adding this raises the high half of a packed value by one, which Full and the cases treat as
    // one day.
    const std::uint32_t day = 0x10000;
    const std::uint32_t t = 0x5B8A6000; // a packed date-time
    // Add (mode "1") inserts in newest-first order, behind any equal time, and drops the oldest
    // when full. Remove (mode "2") deletes the nearest slot only when it differs by less than
    // 2048: t + 2048 from {t, t - day} removes nothing, while t - 2047 removes t. On a tie the
    // newer slot goes.
    const struct {
        const char* what;
        Slots before;
        const char* mode;
        std::uint32_t time;
        Slots after;
        bool changed;
    } cases[] = {
        {"add to an empty history", {}, "1", t, {t}, true},
        {"add newest first", {t - day}, "1", t, {t, t - day}, true},
        {"add between", {t, t - 2 * day}, "1", t - day, {t, t - day, t - 2 * day}, true},
        {"add pushes the oldest out", Full(t), "1", t + day,
            [&] { Slots s = Full(t + day); return s; }(), true},
        {"add older than a full history", Full(t), "1", t - 30 * day, Full(t), false},
        {"add an equal time: it goes behind the one there", {t}, "1", t, {t, t}, true},
        {"remove the nearest", {t, t - day, t - 2 * day}, "2", t - day + 100, {t, t - 2 * day}, true},
        {"remove on a tie keeps the older", {t + 10, t - 10}, "2", t, {t - 10}, true},
        {"remove nothing within an hour", {t, t - day}, "2", t + 2048, {t, t - day}, false},
        {"remove from a time before", {t}, "2", t - 2047, {}, true},
        {"unknown mode", {t}, "3", t + day, {t}, false},
    };
    // Each case edits its own history and checks both the returned flag and every byte afterwards,
    // so a false return must also leave the bytes untouched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string history = History(c.before);
        EXPECT_EQ(ChangeScheduledHistory(history, c.mode, c.time), c.changed);
        EXPECT_EQ(history, History(c.after));
    }
    // A history one byte short of 72 is refused and not changed.
    std::string shortHistory(71, '\0');
    EXPECT_FALSE(ChangeScheduledHistory(shortHistory, "1", t));
    EXPECT_EQ(shortHistory, std::string(71, '\0'));
}

TEST(TaggableFiles, OnlyAudioTypes)
{
    // Letter case does not matter and a Windows folder may come first; the type is taken from the
    // last name part.
    for (const char* name : {"a.mp3", "C:\\x\\B.WAV", "c.flac", "d.aiff", "e.m4a", "f.wma", "g.ogg"})
        EXPECT_TRUE(IsTaggableAudioFile(name)) << name;
    // A bare "mp3" with no dot is refused, and so is an extension on a folder rather than on the
    // file.
    for (const char* name : {"a.m3u", "b.pls", "c.exe", "d.dat", "e.plg", "f", "g.txt", "mp3", "C:\\a.mp3\\b"})
        EXPECT_FALSE(IsTaggableAudioFile(name)) << name;
}

// Small MP3 files whose write times are some days back.
class FileCheck : public ::testing::Test {
protected:
    // The Windows-form name of a new MP3 on drive C.
    std::string Make(const std::string& name, int daysOld, std::initializer_list<std::pair<std::string, std::string>> fields)
    {
        // Called for every file; create_directories reports no error for a folder that already
        // exists.
        std::filesystem::create_directories(installation.OnDriveC("Audio"));
        testdata::WriteTaggedMp3(installation.OnDriveC("Audio/" + name).string(), 4, daysOld, fields);
        // The returned name is the Windows form that FileCheckReply takes, not the native path
        // where the file lies.
        return "C:\\Audio\\" + name;
    }

    zd::testing::TempInstallation installation;
};

TEST_F(FileCheck, MarkerLinesByAge)
{
    const std::string fresh = Make("fresh.mp3", 3, {{"Duration", "215000"}, {"Cue", "150"}, {"Segue", "208000"}, {"Intro", "12000"}});
    const std::string noIntro = Make("no intro.mp3", 3, {{"Duration", "1000"}, {"Segue", "900"}});
    const std::string untagged = Make("untagged.mp3", 1, {});
    const std::string old = Make("old.mp3", 30, {{"Duration", "5"}});
    const std::string missing = "C:\\Audio\\missing.mp3";
    // Passed to every reply so that file ages are judged against one moment.
    const std::int64_t now = NowUtcDosDateTime();

    // Items are separated by commas and each one ends with a comma; the name with a space goes in
    // quotes. Reply lines follow the list order and give Duration, Cue, Segue and Intro: an empty
    // field stands for a missing Cue or Segue and -1 for a missing Intro. The 30-day-old file gets
    // an empty line and the missing one 0,0,0,0.
    const std::string list = fresh + ",\"" + noIntro + "\"," + untagged + "," + old + "," + missing + ",";
    EXPECT_EQ(FileCheckReply(list, now),
        "215000,150,208000,12000\r\n"
        "1000,,900,-1\r\n"
        "106,,,-1\r\n" // 4 frames and a 32-byte tag at 128 kbit/s, from the file itself
        "\r\n"
        "0,0,0,0\r\n");
    EXPECT_EQ(FileCheckReply(fresh + "," + missing, now), "215000,150,208000,12000\r\n") << "the last item is not a name";
    // Only items followed by a comma are answered, so a single name with no comma gets nothing.
    EXPECT_EQ(FileCheckReply(fresh, now), "");
    EXPECT_EQ(FileCheckReply("", now), "");
}

// Only an absolute Windows name on drive C counts as a client name. Every other form, even the
// native path of this very file, gets the same 0,0,0,0 as a missing file.
TEST_F(FileCheck, OnlyWindowsNamesOnMappedDrivesNameAFile)
{
    const std::string fresh = Make("fresh.mp3", 3, {{"Duration", "215000"}});
    const std::string native = installation.OnDriveC("Audio/fresh.mp3").string();
    const std::int64_t now = NowUtcDosDateTime();
    for (const std::string& name : {native, std::string("Audio\\fresh.mp3"), std::string("..\\Audio\\fresh.mp3"),
                                    std::string("C:Audio\\fresh.mp3"), std::string("D:\\Audio\\fresh.mp3"),
                                    std::string("\\\\server\\c$\\Audio\\fresh.mp3"), std::string("/etc/passwd")}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsClientFileName(name));
        EXPECT_EQ(FileCheckReply(name + ",", now), "0,0,0,0\r\n");
    }
    // Forward slashes and any letter case are accepted, and .. above the drive root stays at the
    // root, so each of these reaches the file. It carries only Duration, hence the empty and -1
    // fields.
    for (const std::string& name : {fresh, std::string("c:/Audio/FRESH.mp3"), std::string("C:\\..\\..\\Audio\\fresh.mp3")}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsClientFileName(name));
        EXPECT_EQ(FileCheckReply(name + ",", now), "215000,,,-1\r\n");
    }
}

} // namespace
} // namespace zd
