// ID3 tags written by mutagen (python3-mutagen) that the byte-built tests do
// not cover: UTF-16 big-endian text (encoding 2), URL frames, and an ID3v1
// tag, which a tag write must leave as mutagen wrote it.

#include <gtest/gtest.h>

#include "ToolRun.hpp"
#include "audio/tags/TAPETags.hpp"

namespace zd {
namespace {

using namespace testdata;

// v24-be.mp3: ID3v2.4 frames in encoding 2 and URL frames; v1.mp3: only an
// ID3v1.1 tag (title, comment, track). False when a tool fails.
bool MakeFiles(const TempFolder& folder)
{
    // Makes a short stereo sine tone with sox and encodes it twice with lame, then runs a Python
    // script through mutagen to tag both files. Any failed step returns false.
    const std::string source = folder.File("source.wav");
    if (!RunQuietly("sox -n -r 44100 -c 2 -b 16 '" + source + "' synth 0.6 sine 440"))
        return false;
    for (const char* name : {"v24-be.mp3", "v1.mp3"})
        if (!RunQuietly("lame --quiet -b 128 '" + source + "' '" + folder.File(name) + "'"))
            return false;
    // The folder path is spliced into the script as a string literal between the raw-string
    // pieces.
    return RunMutagen(R"PY(
import os
from mutagen.id3 import ID3, TPE1, TIT2, COMM, TRCK, WXXX, WCOM, WOAR
from mutagen.id3._id3v1 import MakeID3v1
folder = ")PY" + folder.Path().string() + R"PY("
def path(name): return os.path.join(folder, name)

t = ID3()
t.add(TPE1(encoding=2, text="\u00c4rtist"))
t.add(TIT2(encoding=2, text="\u4e2d\u6587 Title"))
t.add(COMM(encoding=2, lang="deu", desc="", text="Kommentar \u00fc"))
t.add(WXXX(encoding=1, desc="Home page", url="http://home.example/"))
t.add(WCOM(url="http://shop.example/buy"))
t.add(WOAR(url="http://artist.example/"))
t.save(path("v24-be.mp3"), v2_version=4)

# mutagen's own ID3v1 layout (it writes a comment only from a frame keyed "COMM").
v1 = MakeID3v1({"TIT2": TIT2(encoding=0, text="Old Title"),
                "COMM": COMM(encoding=0, lang="eng", desc="", text="Plain note"),
                "TRCK": TRCK(encoding=0, text="5")})
with open(path("v1.mp3"), "ab") as f:
    f.write(v1)
)PY");
}

std::string LastBytes(const std::string& file, std::size_t count)
{
    // Takes the last count bytes of the whole file, so the file must be at least count bytes long.
    const Bytes bytes = ReadFile(file);
    return std::string(bytes.end() - static_cast<std::ptrdiff_t>(count), bytes.end());
}

TEST(ID3Interop, BigEndianTextUrlFramesAndAnID3v1CommentImportAsWritten)
{
    // A missing tool skips the test rather than failing it; a tool that fails after this point
    // fails it through MakeFiles.
    if (!HaveTool("sox") || !HaveTool("lame") || !HaveMutagen())
        GTEST_SKIP() << "sox, lame or python3-mutagen missing";
    TempFolder folder;
    ASSERT_TRUE(MakeFiles(folder));

    TAPETags be(folder.File("v24-be.mp3"), 1, TAPETags::ModeRead);
    ASSERT_TRUE(be.Opened());
    be.ImportFormatTags();
    // URL comes from the WXXX frame and URL2 from WCOM, while the WOAR frame is not checked.
    const std::pair<const char*, std::string> fields[] = {
        {"Artist", "\x7F\xC3\x84rtist"},
        {"Title", "\x7F\xE4\xB8\xAD\xE6\x96\x87 Title"},
        {"Comment", "\x7FKommentar \xC3\xBC"},
        {"URL", "http://home.example/"},
        {"URL2", "http://shop.example/buy"},
    };
    for (const auto& [name, value] : fields)
        EXPECT_EQ(be.GetField(name), value) << name;

    const std::string v1 = folder.File("v1.mp3");
    // An ID3v1 tag is the last 128 bytes of a file and begins with "TAG"; these bytes are saved to
    // compare after the write.
    const std::string before = LastBytes(v1, 128);
    ASSERT_TRUE(before.starts_with("TAG"));
    {
        TAPETags tags(v1, 1, TAPETags::ModeReadWrite);
        ASSERT_TRUE(tags.Opened() && tags.HasID3v1());
        tags.ImportFormatTags();
        EXPECT_EQ(tags.GetField("Comment"), "Plain note");
        EXPECT_EQ(tags.GetField("Title"), "Old Title");
        EXPECT_EQ(tags.GetField("Track"), "5");
        // The ID3v1 bytes stay unchanged, yet Mood is read back below, so the write must store the
        // new field outside the v1 block.
        tags.SetField("Mood", "Calm");
        tags.WriteTags();
        ASSERT_FALSE(tags.Error());
    }
    EXPECT_EQ(LastBytes(v1, 128), before) << "the file's own ID3v1 tag stays as it was written";
    TAPETags reread(v1, 1, TAPETags::ModeRead);
    EXPECT_EQ(reread.GetField("Comment"), "Plain note");
    EXPECT_EQ(reread.GetField("Mood"), "Calm");
}

} // namespace
} // namespace zd
