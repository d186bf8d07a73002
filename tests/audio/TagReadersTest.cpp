// The containers' own tag readers on files built byte by byte, and their
// import into the tag store.

#include <gtest/gtest.h>

#include "ContainerTestData.hpp"
#include "TagTestFiles.hpp"
#include "audio/info/TFLAC.hpp"
#include "audio/tags/TAPETags.hpp"
#include "audio/tags/TMP3Tags.hpp"
#include "audio/tags/TMP4Tags.hpp"
#include "audio/tags/TOggTags.hpp"
#include "audio/tags/TWAVTags.hpp"
#include "audio/tags/TWMAfile.hpp"
#include "common/CodePage.hpp"

namespace zd {
namespace {

using namespace testdata;
using namespace std::literals;

// An ID3v2 frame (version 3: plain size; version 4: sync-safe size).
Bytes Id3Frame(std::string_view id, const Bytes& body, int version = 3)
{
    // Frame header: the 4-byte id, a 4-byte big-endian size, then two zero flag bytes.
    Bytes f = TextBytes(id);
    const auto n = static_cast<std::uint32_t>(body.size());
    // Version 4 uses a sync-safe size of seven bits per byte. For example, 201 becomes 0x49 |
    // 0x100 and is stored as 00 00 01 49. Only three 7-bit groups are built, so the body must stay
    // under 2^21 bytes.
    AppendBE32(f, version == 4 ? ((n & 0x7F) | ((n << 1) & 0x7F00) | ((n << 2) & 0x7F0000)) : n);
    f.push_back(0);
    f.push_back(0);
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

Bytes Id3Tag(const Bytes& frames, int version = 3, std::size_t padding = 20)
{
    // The tag is sized for its 10-byte header, the frames and padding bytes. Byte 3 holds the
    // major version, and the frames go straight after the header.
    Bytes tag = Id3v2Tag(10 + frames.size() + padding);
    tag[3] = static_cast<std::uint8_t>(version);
    std::copy(frames.begin(), frames.end(), tag.begin() + 10);
    return tag;
}

// Each char16_t is written as it is, low byte first, after an optional FF FE mark.
Bytes Utf16Le(std::u16string_view text, bool bom = true)
{
    Bytes b;
    if (bom) {
        b.push_back(0xFF);
        b.push_back(0xFE);
    }
    for (const char16_t c : text)
        PutLE16(b, static_cast<std::uint16_t>(c));
    return b;
}

TTagPairs ReadID3(const Bytes& bytes)
{
    // Runs the MP3 tag reader over the bytes in memory and returns its frames in the order they
    // were read.
    MemorySource source(bytes);
    TMP3Tags tags;
    tags.Parse(source);
    return tags.Frames;
}

std::string ValueOf(const TTagPairs& pairs, std::string_view id)
{
    for (const auto& p : pairs)
        if (p.Id == id)
            return p.Value;
    return "<none>";
}

TEST(TagReaders, ID3v2FramesAndTheirEncodings)
{
    // COMM takes a language, a description and then the text. The second COMM has an empty UTF-16
    // description. TCON appears once as a bare genre number and once as a number followed by text.
    const Bytes frames = Concat({
        Id3Frame("TIT2", Concat({{0}, TextBytes("  Plain \xE9 title ")})),
        Id3Frame("TPE1", Concat({{1}, Utf16Le(u"Bj\u00F6rk"), {0, 0}})),
        Id3Frame("TALB", Concat({{1}, Utf16Le(u"Debut")})),
        Id3Frame("TPE2", Concat({{1}, {0xFE, 0xFF, 0, 'B', 0, 'E'}})),
        Id3Frame("TCOM", Concat({{3}, TextBytes("Caf\xC3\xA9")})),
        Id3Frame("TPE3", Concat({{3}, TextBytes("Caf\xE9")})),
        Id3Frame("COMM", Concat({{0}, TextBytes("eng"), {0}, TextBytes("First comment")})),
        Id3Frame("COMM", Concat({{1}, TextBytes("eng"), Utf16Le(u""), {0, 0}, Utf16Le(u"Wide comment"), {0, 0}})),
        Id3Frame("TCON", Concat({{0}, TextBytes("(17)")})),
        Id3Frame("TCON", Concat({{0}, TextBytes("(17)Indie Rock")})),
        Id3Frame("APIC", Concat({{0}, TextBytes("image/png"), Bytes(50, 0)})),
        Id3Frame("TXXX", Concat({{0}, TextBytes("x"), {0}, TextBytes("y")})),
        Id3Frame("TRCK", Bytes{0}),
    });
    // An ID3v2 tag, three MPEG-1 frames and an ID3v1 tag. Because the v2 tag exists, no v1 field
    // may show up.
    const Bytes file = Concat({Id3Tag(frames), MpegFrames(kMpeg1Header, 3, kMpeg1FrameLength), Id3v1Tag("v1 title", 3)});
    const TTagPairs pairs = ReadID3(file);
    // Spaces around values are trimmed. Raw ISO-8859-1 text comes back as its own bytes. Non-ASCII
    // text from UTF-16 or UTF-8 comes back as 0x7F followed by UTF-8; so does the invalid UTF-8
    // "Caf\xE9" under encoding 3. A FE FF mark switches to big-endian, and a bare "(17)" becomes
    // the name "Rock".
    const std::pair<const char*, std::string> expected[] = {
        {"TIT2", "Plain \xE9 title"},
        {"TPE1", "\x7F" "Bj\xC3\xB6rk"},
        {"TALB", "Debut"},
        {"TPE2", "BE"},
        {"TCOM", "\x7F" "Caf\xC3\xA9"},
        {"TPE3", "\x7F" "Caf\xC3\xA9"},
        {"COMM", "First comment"},
        {"TCON", "Rock"},
    };
    for (const auto& [id, value] : expected)
        EXPECT_EQ(ValueOf(pairs, id), value) << id;
    // Thirteen frames go in and ten come out.
    ASSERT_EQ(pairs.size(), 10u) << "APIC, TXXX and the empty TRCK are left out; no ID3v1 fields";
    // Index 7 is the second COMM and index 9 the second TCON, where the text after the number is
    // kept instead of the name.
    EXPECT_EQ(pairs[7].Value, "Wide comment");
    EXPECT_EQ(pairs[9].Value, "Indie Rock");

    Bytes v22 = file;
    // Setting byte 3 to 2 makes this an ID3v2.2 tag, which yields nothing at all, not even the
    // ID3v1 fields.
    v22[3] = 2;
    EXPECT_TRUE(ReadID3(v22).empty()) << "an ID3v2.2 tag gives no frames";

    // The 201-byte TIT2 body is stored as 00 00 01 49. Read as a plain size, those bytes would
    // give 329 and overrun the tag.
    const Bytes v24 = Concat({Id3Tag(Id3Frame("TIT2", Concat({{3}, Bytes(200, 'a')}), 4), 4),
        MpegFrames(kMpeg2Header, 3, kMpeg2FrameLength)});
    const TTagPairs pairs24 = ReadID3(v24);
    EXPECT_EQ(ValueOf(pairs24, "TIT2"), std::string(200, 'a')) << "sync-safe frame size";
    EXPECT_EQ(ValueOf(pairs24, "3PRO"), "1") << "MPEG-2 Layer III after the tag";
}

TEST(TagReaders, ID3v1FieldsWhenThereIsNoID3v2Tag)
{
    // Offset 3 + 94 is byte 97 of the 128-byte tag, where the comment field starts; byte 3 + 123
    // (126) is the ID3v1.1 track byte.
    Bytes v1 = Id3v1Tag("Title", 0);
    const std::string comment = " note";
    std::copy(comment.begin(), comment.end(), v1.begin() + 3 + 94);
    v1[3 + 123] = 7;
    const TTagPairs pairs = ReadID3(Concat({MpegFrames(kMpeg1Header, 3, kMpeg1FrameLength), v1}));
    EXPECT_EQ(ValueOf(pairs, "TIT2"), "Title");
    // The leading space of the comment is dropped.
    EXPECT_EQ(ValueOf(pairs, "COMM"), "note") << "as written, with no spaces in front";
    EXPECT_EQ(ValueOf(pairs, "TRCK"), "7");
    EXPECT_EQ(ValueOf(pairs, "TCON"), "<none>") << "genre 0 is ignored";
    // No 3PRO pair appears for MPEG-1 audio.
    EXPECT_EQ(ValueOf(pairs, "3PRO"), "<none>");
}

Bytes Utf16Be(std::u16string_view text)
{
    Bytes b;
    // Big-endian UTF-16 with no byte order mark.
    for (const char16_t c : text) {
        b.push_back(static_cast<std::uint8_t>(c >> 8));
        b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    }
    return b;
}

TEST(TagReaders, ID3v2BigEndianTextCommentsAndUrlFrames)
{
    const Bytes frames = Concat({
        // Encoding 2: UTF-16 big-endian without a mark; its first byte is 0x00.
        Id3Frame("TPE1", Concat({{2}, Utf16Be(u"\u00C4rtist"), {0, 0}}), 4),
        Id3Frame("TALB", Concat({{2}, Utf16Be(u" Album \u00E9")}), 4),
        Id3Frame("TIT2", Concat({{2}, Utf16Be(u"\u4E2D\u6587")}), 4),
        Id3Frame("COMM", Concat({{2}, TextBytes("deu"), {0, 0}, Utf16Be(u"Kommentar \u00FC"), {0, 0}}), 4),
        Id3Frame("COMM", Concat({{2}, TextBytes("eng"), Utf16Be(u"desc"), {0, 0}, Utf16Be(u"Second")}), 4),
        Id3Frame("COMM", Concat({{3}, TextBytes("eng"), TextBytes("d\xC3\xA9sc"), {0}, TextBytes("Third \xC3\xA9")}), 4),
        // URL frames other than WXXX have no encoding byte.
        Id3Frame("WCOM", TextBytes("http://shop.example/buy"), 4),
        Id3Frame("WOAR", Concat({TextBytes("https://artist.example/"), {0, 0}}), 4),
        // WXXX: encoding, description, then the URL (always ISO-8859-1).
        Id3Frame("WXXX", Concat({{0}, TextBytes("Home page"), {0}, TextBytes("http://home.example/")}), 4),
        Id3Frame("WXXX", Concat({{1}, Utf16Le(u"Wide"), {0, 0}, TextBytes("http://wide.example/")}), 4),
        Id3Frame("WXXX", Concat({{2}, {0, 0}, TextBytes("http://be.example/")}), 4),
    });
    const TTagPairs pairs = ReadID3(Concat({Id3Tag(frames, 4), MpegFrames(kMpeg1Header, 3, kMpeg1FrameLength)}));
    // Pairs must match in order. Encoding 2 follows the same 0x7F-plus-UTF-8 rule, and
    // descriptions are dropped, so only the COMM text and the WXXX URL remain. The WXXX URL is
    // read as ISO-8859-1 whatever encoding its description uses, and trailing terminators are
    // removed.
    const std::pair<const char*, std::string> expected[] = {
        {"TPE1", "\x7F\xC3\x84rtist"},
        {"TALB", "\x7F" "Album \xC3\xA9"},
        {"TIT2", "\x7F\xE4\xB8\xAD\xE6\x96\x87"},
        {"COMM", "\x7FKommentar \xC3\xBC"},
        {"COMM", "Second"},
        {"COMM", "\x7FThird \xC3\xA9"},
        {"WCOM", "http://shop.example/buy"},
        {"WOAR", "https://artist.example/"},
        {"WXXX", "http://home.example/"},
        {"WXXX", "http://wide.example/"},
        {"WXXX", "http://be.example/"},
    };
    // The ASSERT keeps the loop from indexing past expected when the counts differ.
    ASSERT_EQ(pairs.size(), std::size(expected));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].Id, expected[i].first) << i;
        EXPECT_EQ(pairs[i].Value, expected[i].second) << expected[i].first;
    }
}

TEST(TagReaders, ID3v1CommentOfVersion1And11)
{
    // Clears the 30 comment bytes 97–126, writes the text at 97, sets bytes 125 and 126, and
    // returns "COMM|TRCK".
    const auto comment = [](std::string_view text, std::uint8_t byte122, std::uint8_t byte123) {
        Bytes v1 = Id3v1Tag("Title", 0);
        std::fill(v1.begin() + 3 + 94, v1.begin() + 3 + 124, 0);
        std::copy(text.begin(), text.end(), v1.begin() + 3 + 94);
        v1[3 + 122] = byte122;
        v1[3 + 123] = byte123;
        const TTagPairs pairs = ReadID3(Concat({MpegFrames(kMpeg1Header, 3, kMpeg1FrameLength), v1}));
        return ValueOf(pairs, "COMM") + "|" + ValueOf(pairs, "TRCK");
    };
    // ID3v1.1: 28 bytes of comment, a 0, the track.
    EXPECT_EQ(comment("  padded note  ", 0, 12), "padded note|12");
    // A full 28-byte comment still leaves room for the zero byte and the track.
    EXPECT_EQ(comment(std::string(28, 'c'), 0, 3), std::string(28, 'c') + "|3");
    // An empty comment and track 0 produce no pairs.
    EXPECT_EQ(comment("", 0, 0), "<none>|<none>");
    // ID3v1: 30 bytes of comment, no track.
    EXPECT_EQ(comment(std::string(28, 'c'), 'y', 'z'), std::string(28, 'c') + "yz|<none>");
}

// The title starts at byte 4, the usage id "SEGs" at 684, and its value at 688. The loop writes
// that value low byte first over the zero PutBE32 stored.
Bytes CartChunk(std::uint32_t size, std::string_view version, std::string_view title, std::uint32_t segue)
{
    Bytes cart(size, 0);
    std::copy(version.begin(), version.end(), cart.begin());
    std::copy(title.begin(), title.end(), cart.begin() + 4);
    const std::string_view usage = "SEGs";
    std::copy(usage.begin(), usage.end(), cart.begin() + 684);
    PutBE32(cart, 688, 0);
    for (int i = 0; i < 4; ++i)
        cart[688 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(segue >> (8 * i));
    return cart;
}

TTagPairs ReadWAV(const Bytes& chunksAfterFormat)
{
    Bytes chunks;
    PutChunk(chunks, "fmt ", PcmFormat(2, 44100, 16));
    chunks.insert(chunks.end(), chunksAfterFormat.begin(), chunksAfterFormat.end());
    PutChunk(chunks, "data", Bytes(400, 1));
    const Bytes file = Riff(chunks);
    MemorySource source(file);
    TWAVTags tags;
    tags.Parse(source);
    return tags.Pairs;
}

TEST(TagReaders, WAVChunks)
{
    Bytes cart;
    PutChunk(cart, "cart", CartChunk(1024, "0101", "Cart title", 441000));
    TTagPairs pairs = ReadWAV(cart);
    EXPECT_EQ(ValueOf(pairs, "DISP"), "Cart title");
    EXPECT_EQ(ValueOf(pairs, "IMED"), "10000");

    Bytes small;
    PutChunk(small, "cart", CartChunk(1000, "0101", "Cart title", 441000));
    // A cart chunk shorter than 1024 bytes is ignored completely.
    EXPECT_TRUE(ReadWAV(small).empty()) << "a cart chunk under 1024 bytes is ignored";

    Bytes info = TextBytes("INFO");
    PutChunk(info, "INAM", TextBytes("List title\0"));
    PutChunk(info, "IART", TextBytes("Art\xE9"));
    PutChunk(info, "tcmt", TextBytes("lower-case id"));
    Bytes list;
    PutChunk(list, "LIST", info);
    pairs = ReadWAV(list);
    // The INAM title is reported as DISP.
    EXPECT_EQ(ValueOf(pairs, "DISP"), "List title") << "INAM without IALB becomes the title";
    EXPECT_EQ(ValueOf(pairs, "IART"), "\x7F" "Art\xC3\xA9");
    // The lower-case chunk id "tcmt" is reported upper-cased as ICMT.
    EXPECT_EQ(ValueOf(pairs, "ICMT"), "lower-case id");
}

TEST(TagReaders, VorbisCommentsInOggAndFlac)
{
    // A comment packet that runs over two pages.
    const Bytes packet = Concat({{3}, TextBytes("vorbis"),
        VorbisCommentList({"title=Lower name", " Artist=Someone  ", "COMMENT=" + std::string(600, 'c'), "no equals"}), {1}});
    // The comment packet is cut after 510 bytes, so the reader must join it across two pages
    // before it reads the list.
    const Bytes file = Concat({OggPage(0, VorbisIdPacket(44100), 2), OggPage(0, Bytes(packet.begin(), packet.begin() + 255 * 2), 0, true),
        OggPage(0, Bytes(packet.begin() + 255 * 2, packet.end()), 1), OggPage(441000, Bytes(100, 0), 4)});
    MemorySource source(file);
    TOggTags ogg;
    ogg.Parse(source);
    // Names are upper-cased, names and values are trimmed, and an entry without '=' is dropped.
    EXPECT_EQ(ogg.Names, (std::vector<std::string>{"TITLE", "ARTIST", "COMMENT"}));
    EXPECT_EQ(ogg.Values, (std::vector<std::string>{"Lower name", "Someone", std::string(600, 'c')}));

    // 441000 samples at 44100 Hz give a Duration of 10000 ms. A type-1 block comes before the last
    // block, which holds the comments.
    const Bytes flac = Concat({TextBytes("fLaC"), FlacStreamInfo(44100, 441000, false),
        FlacBlock(1, Bytes(10, 0), false), FlacBlock(4, VorbisCommentList({"Intro= 12000 ", "album=\xC3\xA9t\xC3\xA9"}), true)});
    MemorySource flacSource(flac);
    TFLAC reader(true);
    reader.Parse(flacSource);
    EXPECT_EQ(reader.Duration, 10000);
    EXPECT_EQ(reader.Names, (std::vector<std::string>{"INTRO", "ALBUM"}));
    EXPECT_EQ(reader.Values, (std::vector<std::string>{"12000", "\x7F\xC3\xA9t\xC3\xA9"}));
}

Bytes Mp4Item(std::string_view type, const Bytes& data)
{
    // Eight header bytes, a version/flags word of 1 and four zero bytes, come before the value in
    // the data box.
    Bytes body{0, 0, 0, 1, 0, 0, 0, 0};
    body.insert(body.end(), data.begin(), data.end());
    return Box(type, Box("data", body));
}

TEST(TagReaders, MP4Items)
{
    // trkn holds track 3 at bytes 2–3 and total 12 at bytes 4–5. The "----" items are freeform,
    // one with mean and name and one with name only.
    const Bytes ilst = Concat({
        Mp4Item("\xA9nam", TextBytes("Name")),
        Mp4Item("trkn", Bytes{0, 0, 0, 3, 0, 12, 0, 0}),
        Mp4Item("tmpo", Bytes{0, 120}),
        Mp4Item("gnre", Bytes{0, 18}),
        Box("----", Concat({Box("mean", TextBytes("\0\0\0\0com.apple.iTunes"sv)), Box("name", TextBytes("\0\0\0\0replaygain_track_gain"sv)),
            Box("data", TextBytes("\0\0\0\1\0\0\0\0-6.50 dB"sv))})),
        Box("----", Concat({Box("name", TextBytes("\0\0\0\0other"sv)), Box("data", TextBytes("\0\0\0\1\0\0\0\0x"sv))})),
        Mp4Item("\xA9" "ART", TextBytes("Caf\xC3\xA9")),
    });
    // meta starts with four version/flags bytes before its children.
    const Bytes meta = Box("meta", Concat({Bytes(4, 0), Box("hdlr", Bytes(25, 0)), Box("ilst", ilst)}));
    const Bytes file = Concat({Ftyp(), Box("moov", Concat({Mvhd(600, 6000), Box("udta", meta)}))});
    MemorySource source(file);
    TMP4Tags tags;
    tags.Parse(source);
    // The © byte is dropped and names are lower-cased. The freeform replaygain_track_gain item is
    // reported as "rgtg", and the one without mean is skipped.
    EXPECT_EQ(tags.Names, (std::vector<std::string>{"nam", "trkn", "tmpo", "gnre", "rgtg", "art"}));
    EXPECT_EQ(tags.Values, (std::vector<std::string>{"Name", "3/12", "120", "18", "-6.50 dB", "\x7F" "Caf\xC3\xA9"}));

    Bytes noTotal = file;
    // Points at the first "trkn"; the - 1 leaves the string literal's closing NUL out of the
    // search.
    const auto at = std::search(noTotal.begin(), noTotal.end(), std::begin("trkn"), std::end("trkn") - 1) - noTotal.begin();
    // 4 skips "trkn" and 16 skips the data box's size, type and eight header bytes, which reaches
    // the value. Byte 5 is the low byte of the total 12.
    noTotal[static_cast<std::size_t>(at) + 4 + 16 + 5] = 0;
    MemorySource noTotalSource(noTotal);
    // Parsing again on the same object replaces the earlier values; with a total of 0, only the
    // track is given.
    tags.Parse(noTotalSource);
    EXPECT_EQ(tags.Values[1], "3");
}

// An ASF header with file and stream properties and the two description objects.
Bytes WmaFile(std::uint16_t channels, std::uint32_t rate, std::uint32_t bytesPerSecond, const Bytes& extended)
{
    // Each object is a 16-byte GUID, a 64-bit little-endian size that includes this 24-byte
    // header, and then the body.
    const auto object = [](std::initializer_list<std::uint8_t> guid, const Bytes& body) {
        Bytes o(guid);
        PutLE64(o, 24 + body.size());
        o.insert(o.end(), body.begin(), body.end());
        return o;
    };
    // The 76 zero bytes plus the 24-byte header put 128000 at offset 100.
    Bytes file(76, 0); // the maximum bitrate stands at 100 in the object
    PutLE32(file, 128000);
    // The 54 zero bytes plus 24 put the format block (tag 0x161, channels, rate, bytes per second)
    // at 78.
    Bytes stream(54, 0); // the format block stands at 78 in the object
    PutLE16(stream, 0x161);
    PutLE16(stream, channels);
    PutLE32(stream, rate);
    PutLE32(stream, bytesPerSecond);
    Bytes content;
    const Bytes title = Utf16Le(u"Title \u00E9", false);
    const Bytes author = Utf16Le(u" Author ", false);
    // Five 16-bit lengths, of which only title and author are non-zero, followed by those strings
    // with no mark or terminator.
    for (const std::size_t n : {title.size(), author.size(), std::size_t{0}, std::size_t{0}, std::size_t{0}})
        PutLE16(content, static_cast<std::uint16_t>(n));
    content.insert(content.end(), title.begin(), title.end());
    content.insert(content.end(), author.begin(), author.end());
    const Bytes objects = Concat({
        object({0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}, file),
        object({0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}, stream),
        object({0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}, content),
        object({0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11, 0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}, extended),
    });
    // The header object's size counts its own 30 bytes: GUID, size, the object count of 4 and the
    // two bytes 1 and 2.
    Bytes b{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    PutLE64(b, 30 + objects.size());
    PutLE32(b, 4);
    b.push_back(1);
    b.push_back(2);
    b.insert(b.end(), objects.begin(), objects.end());
    return b;
}

// Extended content descriptors: (name, type, value bytes).
Bytes Descriptors(std::initializer_list<std::tuple<std::u16string_view, std::uint16_t, Bytes>> items)
{
    Bytes b;
    PutLE16(b, static_cast<std::uint16_t>(items.size()));
    // For each descriptor: the byte length of the name including its two-byte terminator, the
    // name, then type, value length and value.
    for (const auto& [name, type, value] : items) {
        const Bytes n = Concat({Utf16Le(name, false), {0, 0}});
        PutLE16(b, static_cast<std::uint16_t>(n.size()));
        b.insert(b.end(), n.begin(), n.end());
        PutLE16(b, type);
        PutLE16(b, static_cast<std::uint16_t>(value.size()));
        b.insert(b.end(), value.begin(), value.end());
    }
    return b;
}

TEST(TagReaders, WMAContentAndAttributes)
{
    Bytes number;
    PutLE32(number, 5);
    const Bytes extended = Descriptors({{u"WM/AlbumTitle", 0, Concat({Utf16Le(u"Album", false), {0, 0}})},
        {u"WM/TrackNumber", 3, number}, {u"wm/beatsperminute", 0, Concat({Utf16Le(u"128", false), {0, 0}})}});
    const Bytes mono = WmaFile(1, 44100, 16000, extended);
    MemorySource source(mono);
    TWMAfile wma;
    wma.Parse(source);
    // Mono at 44100 Hz with 16000 bytes a second is accepted.
    EXPECT_TRUE(wma.Valid) << "mono, 44100 Hz, 16000 bytes a second";
    EXPECT_EQ(wma.Title, u"Title \u00E9");
    // The author's spaces are trimmed.
    EXPECT_EQ(wma.Author, u"Author");
    EXPECT_EQ(wma.AlbumTitle, u"Album");
    EXPECT_EQ(wma.TrackNumber, 0) << "a number-typed track number is not read";
    // The lower-case name "wm/beatsperminute" still matches, and its string value 128 is read.
    EXPECT_EQ(wma.BeatsPerMinute, 128);

    const Bytes withTrack = WmaFile(2, 44100, 16000, Descriptors({{u"WM/Track", 0, Concat({Utf16Le(u"4", false), {0, 0}})}}));
    MemorySource trackSource(withTrack);
    wma.Parse(trackSource);
    // WM/Track "4" is zero-based, so 4 + 1 = 5.
    EXPECT_EQ(wma.TrackNumber, 5) << "the zero-based WM/Track plus one";

    const Bytes video = WmaFile(6, 44100, 16000, {});
    MemorySource videoSource(video);
    wma.Parse(videoSource);
    EXPECT_FALSE(wma.Valid) << "six channels";
}

class TagImportOfContainers : public ::testing::Test {
protected:
    // Writes the bytes to a file, opens its tags for reading and pulls in what the container's own
    // reader found.
    std::unique_ptr<TAPETags> Imported(const std::string& name, const Bytes& bytes)
    {
        const std::string path = folder.File(name);
        WriteFile(path, bytes);
        auto tags = std::make_unique<TAPETags>(path, 1, TAPETags::ModeRead);
        tags->ImportFormatTags();
        return tags;
    }
    TempFolder folder;
};

TEST_F(TagImportOfContainers, WAVSegueCountsFromTheEndInTheFirstHalf)
{
    // 200 s and 100 s of 8000 Hz 8-bit mono, with a cart segue timer of 60 s.
    for (const auto& [seconds, segue] : {std::pair{200, "140000"}, std::pair{100, "60000"}}) {
        // The cart segue is 8000 * 60 samples at 8000 Hz, which is 60 s.
        Bytes chunks;
        PutChunk(chunks, "fmt ", PcmFormat(1, 8000, 8));
        PutChunk(chunks, "cart", CartChunk(1024, "0101", "Title", 8000 * 60));
        PutText(chunks, "data");
        // The data chunk declares seconds * 8000 bytes, but only 200 bytes of 0x80 follow. The
        // Duration is still seconds * 1000, so it comes from the declared size.
        PutLE32(chunks, static_cast<std::uint32_t>(8000 * seconds));
        chunks.resize(chunks.size() + 200, 0x80);
        const auto tags = Imported(std::to_string(seconds) + ".wav", Riff(chunks));
        EXPECT_EQ(tags->GetField("Duration"), std::to_string(seconds * 1000));
        // 60 s lies in the first half of 200 s, so it counts from the end: 200000 - 60000 =
        // 140000. In the 100 s file it lies past the half and stays 60000.
        EXPECT_EQ(tags->GetField("Segue"), segue);
        EXPECT_EQ(tags->GetField("SegueDB"), "1");
        EXPECT_EQ(tags->GetField("Title"), "Title");
    }
}

TEST_F(TagImportOfContainers, FlacIntroOnlyWhenItIsANumber)
{
    for (const auto& [intro, field] : {std::pair{"abc", ""}, std::pair{"12000", "12000"}}) {
        const Bytes flac = Concat({TextBytes("fLaC"), FlacStreamInfo(44100, 441000, false),
            FlacBlock(4, VorbisCommentList({std::string("INTRO=") + intro, "TEMPO=Medium-Fast", "BPM=120.5"}), true),
            Bytes(200, 0)});
        const auto tags = Imported(std::string(intro) + ".flac", flac);
        // "abc" is no number and leaves Intro empty.
        EXPECT_EQ(tags->GetField("Intro"), field);
        EXPECT_EQ(tags->GetField("Tempo"), "4");
        // Tempo "Medium-Fast" becomes 4, and BPM 120.5 is cut to 120.
        EXPECT_EQ(tags->GetField("BPM"), "120");
        EXPECT_EQ(tags->GetField("Duration"), "10000");
    }
}

TEST_F(TagImportOfContainers, MP4GenreNumberIsTheID3GenrePlusOne)
{
    const Bytes ilst = Concat({Mp4Item("gnre", Bytes{0, 18}), Mp4Item("trkn", Bytes{0, 0, 0, 3, 0, 12, 0, 0})});
    const Bytes file = Concat({Ftyp(), Box("moov", Concat({Mvhd(600, 6000),
        Box("udta", Box("meta", Concat({Bytes(4, 0), Box("ilst", ilst)})))})), Bytes(200, 0)});
    const auto tags = Imported("genre.m4a", file);
    // gnre 18 is one more than ID3 genre 17, which is "Rock", the same name "(17)" gives in ID3v2.
    EXPECT_EQ(tags->GetField("Genre"), "Rock");
    EXPECT_EQ(tags->GetField("Track"), "3/12");
}

} // namespace
} // namespace zd
