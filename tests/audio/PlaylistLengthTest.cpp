// Lengths of m3u and pls lists through the duration facade.

#include <gtest/gtest.h>

#include "MPEGTestData.hpp"
#include "audio/FileDuration.hpp"
#include "audio/playlists/PlaylistLength.hpp"

namespace zd {
namespace {

using namespace testdata;

class PlaylistLength : public ::testing::Test {
protected:
    PlaylistLength()
    {
        // Three WAV files of 1, 2 and 3 seconds.
        for (int i = 1; i <= 3; ++i)
            WriteFile(folder.File(std::to_string(i) + "s.wav"), TinyWav(8000 * static_cast<std::size_t>(i)));
    }

    std::int32_t LengthOf(const std::string& name, const std::string& text)
    {
        const std::string path = folder.File(name);
        WriteFile(path, Bytes(text.begin(), text.end()));
        return GetFileDuration(path);
    }

    TempFolder folder;
};

TEST_F(PlaylistLength, M3UAddsWrittenLengthsAndEntryFiles)
{
    const std::pair<std::string, std::int32_t> cases[] = {
        {"#EXTINF:180,A - a\r\nx.mp3\r\n#EXTINF:200.5,B - b\r\ny.mp3\r\n", 380500},
        {"1s.wav\n2s.wav\n3s.wav\n", 6000},
        {"1s.wav\n2s.wav\n3s.wav", 6000},
        {"#EXTM3U\n\n# a remark\n1s.wav\n" + folder.File("3s.wav") + "\n", 4000},
        {"1s.wav\nmissing.wav\n", 999},
        {"1s.wav\nhttp://example.invalid/stream\n", 1000},
        {"#EXTM3U\n#EXTINF:123.4,Radio\nhttp://example.invalid/live\n", 123400},
        {"#EXTINF:abc,bad number\nx.mp3\n2s.wav\n", 2000},
        {"http://example.invalid/live", -1},
        {"#EXTM3U", -1},
        {"", -1},
    };
    for (const auto& [text, ms] : cases)
        EXPECT_EQ(LengthOf("list.m3u", text), ms) << text;
}

TEST_F(PlaylistLength, PLSTakesLengthsOrEntryFiles)
{
    const std::pair<std::string, std::int32_t> cases[] = {
        {"[playlist]\nFile1=a.mp3\nFile2=b.mp3\nLength1=180\nLength2=-1\nNumberOfEntries=2\n", 179000},
        {"[playlist]\nFile1=http://example.invalid/live\nLength1=-1\n", -1},
        {"[playlist]\nFile1=http://example.invalid/live\nLength1=95\n", 95000},
        {"[playlist]\nfile1=1s.wav\nFILE2=3s.wav\nTitle1=One\n", 4000},
        {"[playlist]\nFile1=2s.wav\nFile2=http://example.invalid/x\nLength1=x\n", -1},
        {"1s.wav\n2s.wav\n", 3000},
    };
    for (const auto& [text, ms] : cases)
        EXPECT_EQ(LengthOf("list.pls", text), ms) << text;
}

TEST_F(PlaylistLength, NestedListsAreFollowedButNeverIntoAListOnTheirPath)
{
    LengthOf("inner.pls", "[playlist]\nFile1=2s.wav\n");
    EXPECT_EQ(LengthOf("outer.m3u", "1s.wav\ninner.pls\n"), 3000);
    // A list that names itself (by any spelling) counts that entry -1 once,
    // as an unreadable entry, instead of being read again and again.
    EXPECT_EQ(LengthOf("self.m3u", "self.m3u\n1s.wav\n"), 999);
    EXPECT_EQ(LengthOf("shout.m3u", "SHOUT.M3U\n.\\shout.m3u\n2s.wav\n"), 1998);
    // Two lists that name each other: each is read once on the path.
    LengthOf("b.pls", "[playlist]\nFile1=a.m3u\nFile2=1s.wav\n");
    EXPECT_EQ(LengthOf("a.m3u", "b.pls\n"), 999);
    // The same list twice side by side is no cycle: both count.
    EXPECT_EQ(LengthOf("twice.m3u", "inner.pls\ninner.pls\n"), 4000);
}

TEST_F(PlaylistLength, AChainOfListsStopsAtTheDepthLimit)
{
    // level0.m3u names level1.m3u ... each adds one second; the last names none.
    const int levels = MaxPlaylistDepth + 3;
    for (int i = levels - 1; i >= 0; --i) {
        const std::string next = i + 1 < levels ? "level" + std::to_string(i + 1) + ".m3u\n" : "";
        LengthOf("level" + std::to_string(i) + ".m3u", next + "1s.wav\n");
    }
    // Lists 0 to MaxPlaylistDepth - 1 are read; the next one counts -1.
    EXPECT_EQ(GetFileDuration(folder.File("level0.m3u")), MaxPlaylistDepth * 1000 - 1);
}

TEST_F(PlaylistLength, ListsThatBranchAreReadUpToTheirLargestNumber)
{
    // fan2.m3u names fan1.m3u 20 times, which names fan0.m3u (1 s) 20 times:
    // 420 nested lists, of which the first 256 are read. Each fan1.m3u costs
    // 21 reads: 12 are whole (20 s each); the 13th reads 3 of its fan0.m3u
    // entries and counts -1 for 17; the last 7 count -1.
    static_assert(MaxNestedLists == 256);
    LengthOf("fan0.m3u", "1s.wav\n");
    std::string names1, names2;
    for (int i = 0; i < 20; ++i) {
        names1 += "fan0.m3u\n";
        names2 += "fan1.m3u\n";
    }
    LengthOf("fan1.m3u", names1);
    EXPECT_EQ(LengthOf("fan2.m3u", names2), 12 * 20000 + (3 * 1000 - 17) - 7);
}

} // namespace
} // namespace zd
