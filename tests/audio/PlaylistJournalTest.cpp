/*
 * Covers the journal kept beside a playlist. WriteJournal stores earlier content in a sibling
 * named after the whole playlist name plus ".zdjournal", going through a ".zdjournal.zdpart"
 * temporary. ReadJournal returns that content, or nullopt when there is none. CommitJournal, given
 * an open stream of the playlist, removes the journal and leaves the current content in place.
 * RestoreJournals copies complete journals back over their playlists and reports each one. The
 * Folder helper writes and reads raw bytes and lists names in sorted order, so each case can check
 * exactly which files remain.
 */
#include "audio/TVRNFileStream.hpp"
#include "audio/playlists/PlaylistJournal.hpp"
#include "common/Error.hpp"

#include "../support/TempFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zd {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Adds binary put and get and a sorted listing to TempFolder, so the "\r\n" bytes survive exactly
// and ElementsAre can compare the whole folder.
class Folder : public testsupport::TempFolder {
public:
    void Put(const std::string& name, const std::string& bytes) const
    {
        // The temporary ofstream is closed at the end of this statement, so the file is complete
        // before the code under test reads it.
        std::ofstream(Path() / name, std::ios::binary) << bytes;
    }
    std::string Get(const std::string& name) const
    {
        std::ifstream in(Path() / name, std::ios::binary);
        // A missing file leaves the stream failed, which gives an empty string.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Path()))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives no fixed order; sorting makes the expected lists stable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(PlaylistJournal, KeepsTheContentBesideThePlaylistUnderItsOwnName)
{
    Folder folder;
    folder.Put("0101.plg", "new");
    const std::string playlist = folder.File("0101.plg");
    // Before any write there is no journal, which is nullopt, not an empty string.
    EXPECT_EQ(ReadJournal(playlist), std::nullopt);

    WriteJournal(playlist, "old\r\ncontent\r\n");
    // A successful write leaves no ".zdpart" temporary behind.
    EXPECT_THAT(folder.Names(), ElementsAre("0101.plg", "0101.plg.zdjournal"));
    EXPECT_EQ(ReadJournal(playlist), "old\r\ncontent\r\n");
    WriteJournal(playlist, "older");  // replaces the one there
    EXPECT_EQ(ReadJournal(playlist), "older");
    // The suffix is matched whatever the letter case.
    EXPECT_TRUE(IsJournalName("0101.PLG.ZDJOURNAL"));
    EXPECT_FALSE(IsJournalName("0101.plg"));

    TVRNFileStream open(playlist, kOpenReadWrite | kShareExclusive);
    // Committing through the exclusive handle drops the journal and keeps the playlist's newer
    // "new" content, not the journal's.
    CommitJournal(open);
    EXPECT_THAT(folder.Names(), ElementsAre("0101.plg"));
    EXPECT_EQ(folder.Get("0101.plg"), "new");
}

TEST(PlaylistJournal, AJournalThatCannotBeWrittenThrowsAndLeavesNothing)
{
    Folder folder;
    folder.Put("0101.plg", "new");
    // A folder where the temporary journal would go: the create fails.
    std::filesystem::create_directory(folder.Path() / "0101.plg.zdjournal.zdpart");
    try {
        WriteJournal(folder.File("0101.plg"), "old");
        FAIL() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.ClassName(), "EFCreateError");
    }
    // The create failure leaves the blocking folder as it was, makes no journal and leaves the
    // playlist unchanged.
    EXPECT_THAT(folder.Names(), ElementsAre("0101.plg", "0101.plg.zdjournal.zdpart"));
    EXPECT_EQ(folder.Get("0101.plg"), "new");
}

TEST(PlaylistJournal, StartUpRestoresEveryJournalAndDropsIncompleteOnes)
{
    Folder folder;
    folder.Put("torn.plg", "B,new\r\nn1\r\nold tail\r\n");
    folder.Put("torn.plg.zdjournal", "B,old\r\no1\r\nold tail\r\n");
    folder.Put("gone.plg.zdjournal", "B,g\r\n");  // the playlist was cut to nothing
    folder.Put("start.plg", "B,s\r\n");
    folder.Put("start.plg.zdjournal.zdpart", "B,s");  // killed while writing the journal
    folder.Put("other.plg", "B,o\r\n");

    const auto restored = RestoreJournals(folder.Path().string(), 1);

    // Only the two complete journals are restored, listed by playlist name. gone.plg is restored
    // even though its playlist no longer exists. start.plg's half-written ".zdpart" is not
    // counted.
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_EQ(restored[0].playlist, folder.File("gone.plg"));
    EXPECT_EQ(restored[1].playlist, folder.File("torn.plg"));
    EXPECT_EQ(restored[0].error, "");
    EXPECT_EQ(restored[1].error, "");
    // Every journal and partial file is gone afterwards; start.plg and other.plg keep their own
    // content.
    EXPECT_THAT(folder.Names(), ElementsAre("gone.plg", "other.plg", "start.plg", "torn.plg"));
    EXPECT_EQ(folder.Get("torn.plg"), "B,old\r\no1\r\nold tail\r\n");
    EXPECT_EQ(folder.Get("gone.plg"), "B,g\r\n");
    EXPECT_EQ(folder.Get("start.plg"), "B,s\r\n");
    EXPECT_EQ(folder.Get("other.plg"), "B,o\r\n");
}

TEST(PlaylistJournal, APlaylistHeldByAnotherKeepsItsJournalForTheNextStart)
{
    Folder folder;
    folder.Put("held.plg", "torn");
    folder.Put("held.plg.zdjournal", "old");
    {
        TVRNFileStream scheduler(folder.File("held.plg"), kOpenReadWrite | kShareExclusive);
        const auto restored = RestoreJournals(folder.Path().string(), 1);
        ASSERT_EQ(restored.size(), 1u);
        // The refusal comes back in the entry's error text instead of being thrown, and the
        // journal stays for a later run.
        EXPECT_THAT(restored[0].error, HasSubstr("being used by another process"));
        EXPECT_EQ(folder.Get("held.plg"), "torn");
    }
    // Once the holder has closed, the next run restores the kept journal and then removes it.
    EXPECT_EQ(RestoreJournals(folder.Path().string(), 1).at(0).error, "");
    EXPECT_EQ(folder.Get("held.plg"), "old");
    EXPECT_THAT(folder.Names(), ElementsAre("held.plg"));
}

} // namespace
} // namespace zd
