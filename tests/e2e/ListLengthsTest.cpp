// Play lengths of ".m3u" and ".pls" lists asked for with "FileCheck=" of the
// real program, on lists in the demo's music folder named as the station's
// computer names them.

#include "DemoInstallation.hpp"
#include "RawClient.hpp"
#include "ServerProcess.hpp"
#include "audio/MPEGTestData.hpp"

#include <gtest/gtest.h>

namespace zd::e2e {
namespace {

using namespace testdata;

// One list file: its name in the music folder, its content, and the reply line expected for it.
struct ListCase {
    const char* file;
    std::string text;
    const char* line; // the "FileCheck=" line of the list
};

// Turns every "\n" into "\r\n", so "a\nb" becomes "a\r\nb"; other characters are copied unchanged.
std::string WithCrLf(const std::string& text)
{
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST(ListLengths, FileCheckAnswersTheLengthOfEachKindOfList)
{
    DemoInstallation demo;
    const auto music = demo.MusicFolder();
    WriteFile(music / "1s.wav", TinyWav(8000)); // 1 s at 8000 Hz
    WriteFile(music / "2s.wav", TinyWav(16000));
    // The two EXTINF lengths are 180 s and 200.5 s, 380.5 s in all, which the reply gives as
    // 380500.
    const std::string extinf = "#EXTM3U\n#EXTINF:180,x\nt.ogg\n#EXTINF:200.5,y\nt.ogg\n";
    std::string longList = "#EXTM3U\n";
    // Twelve remark and 1s.wav pairs, so the expected length is 12 × 1000 = 12000.
    for (int i = 0; i < 12; ++i)
        longList += "# a remark that makes the list longer than a tag\n1s.wav\n";
    const ListCase cases[] = {
        {"d.m3u", extinf, "380500,,,-1"},
        {"d crlf.m3u", WithCrLf(extinf), "380500,,,-1"},
        {"relative.m3u", "1s.wav\n2s.wav\n", "3000,,,-1"},
        {"drive.m3u", WithCrLf("C:\\Cadmora\\Music\\2s.wav\nC:\\Cadmora\\Music\\2s.wav\n"), "4000,,,-1"},
        {"long.m3u", longList, "12000,,,-1"},
        {"lengths.pls", "[playlist]\nFile1=t.ogg\nLength1=180\nFile2=t.ogg\nLength2=200\nNumberOfEntries=2\n",
         "380000,,,-1"},
        {"files.pls", WithCrLf("[playlist]\nFile1=1s.wav\nFile2=2s.wav\nNumberOfEntries=2\n"), "3000,,,-1"},
        {"self.m3u", "self.m3u\n2s.wav\n", "1999,,,-1"},
        {"empty.m3u", "", ",,,-1"},
    };
    std::string list;
    std::vector<std::string> expected;
    for (const ListCase& c : cases) {
        WriteFile(music / c.file, Bytes(c.text.begin(), c.text.end()));
        // Every list goes into one quoted, comma-separated line using the drive-letter path the
        // station uses.
        list += std::string("\"C:\\Cadmora\\Music\\") + c.file + "\",";
        expected.push_back(c.line);
    }

    const std::uint16_t port = FreePort();
    const auto server = RunHeadlessServer(demo.RootArgument(), port);
    RawClient client(port);
    ASSERT_EQ(client.Login("demo", "demo"), "OK");
    // The byte length is announced first, then the list line itself. One reply line is expected
    // per file, in the order sent.
    client.WriteLine("FileCheck=" + std::to_string(list.size()));
    client.WriteLine(list);
    std::vector<std::string> lines;
    // Stops at the first time-out and says how many lines had arrived.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto line = client.ReadLine();
        ASSERT_TRUE(line) << "after " << i << " lines";
        lines.push_back(*line);
    }
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << cases[i].file;
}

} // namespace
} // namespace zd::e2e
