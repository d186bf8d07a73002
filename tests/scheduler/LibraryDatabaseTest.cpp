/*
 * Checks the library database from building to searching. BuildLibrary scans a music folder into
 * one .dat file per category and extends Categories.dat. LibraryWriter and LibraryReader
 * round-trip records, and the reader keeps what it read before a damaged record. SearchLibrary
 * walks a database and the databases it refers to, turning errors into items and log lines,
 * applying separation windows and ended restrictions, and stopping at a largest item count. Files
 * live in a TempInstallation whose OnDriveC paths appear as C: paths in the records. The scan
 * fixture fixes the data folder and the current time so every search sees the same environment.
 */
#include "scheduler/LibraryBuilder.hpp"
#include "scheduler/LibraryDatabase.hpp"
#include "scheduler/LibrarySearch.hpp"
#include "scheduler/SchedulerSettings.hpp"

#include "audio/FileDuration.hpp"
#include "audio/TVRNFileStream.hpp"
#include "audio/TagTestFiles.hpp"
#include "audio/TempInstallation.hpp"
#include "common/DosTime.hpp"
#include "common/MarkedText.hpp"
#include "common/SongRestriction.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zd {
namespace {

namespace fs = std::filesystem;
using testing::TempInstallation;

// A fixed play time, noon in packed DOS date-time form; histories and searches are measured
// against it.
const std::uint32_t kPlay = static_cast<std::uint32_t>(PackDosDateTime(2026, 6, 10, 12, 0, 0));

// Packs a play history: 18 slots of four little-endian bytes, the given values first and
// kEmptyHistorySlot in the rest; values past the 18th are dropped.
std::string Slots(std::initializer_list<std::uint32_t> values)
{
    std::string bytes;
    for (std::size_t slot = 0; slot < 18; ++slot) {
        const std::uint32_t value = slot < values.size() ? values.begin()[slot] : kEmptyHistorySlot;
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// A record with only a title and a file name; with an empty title and a .dat name it serves as a
// reference to another database in the search tests.
LibraryRecord Song(const std::string& title, const std::string& file = "C:\\Music\\a.mp3")
{
    LibraryRecord record;
    record.FileName = file;
    record.Title = title;
    return record;
}

// Next yields records until the end or the first one it cannot read; the version comes from the
// header before any record.
std::vector<LibraryRecord> ReadAll(const fs::path& path, std::uint8_t* version = nullptr)
{
    TVRNFileStream stream(path.string(), kOpenRead | kShareDenyNone);
    LibraryReader reader(stream);
    if (version)
        *version = reader.Version();
    std::vector<LibraryRecord> records;
    while (const auto view = reader.Next())
        records.push_back(view->ToRecord());
    return records;
}

// Every record must be accepted by Add before the file is committed.
void Write(const fs::path& path, std::initializer_list<LibraryRecord> records)
{
    LibraryWriter writer(path.string());
    for (const auto& record : records)
        EXPECT_TRUE(writer.Add(record));
    writer.Commit();
}

TEST(LibraryDatabase, WhatTheBuilderWritesTheReaderReadsBackFieldForField)
{
    TempInstallation installation;
    // Two categories, one quoted because its name holds a comma; the new category later gets 8,
    // one past the 7 of the last line.
    installation.Put("Cadmora/Data/Categories.dat", "Rock,1,0\r\n\"Rock, Pop\",7,0");
    TSongRestriction restriction;
    restriction.StartDate = 100001201;
    restriction.EndDate = 100000131;
    restriction.Days[6].HourMask = 0x00F0F0F0;
    const auto restrictionBytes = restriction.ToBytes();
    // Two plays; subtracting 0x10000 lowers the date half of the packed value, one day earlier.
    const std::string history = Slots({kPlay, kPlay - 0x10000});
    const fs::path tagged = installation.OnDriveC("Cadmora/Music/Rock/tagged.mp3");
    const fs::path untagged = installation.OnDriveC("Cadmora/Music/Rock/Band - Song.mp3");
    fs::create_directories(tagged.parent_path());
    // Tags in marked UTF-8, a 300-character mood, a Category tag naming a new category, and the
    // restriction and history as raw bytes.
    testdata::WriteTaggedMp3(tagged.string(), 40, 0,
        {{"Artist", "\x7FZoë"}, {"Title", "\x7F" "Dvořák"}, {"Album", "Album"}, {"Genre", "Genre"},
         {"Mood", std::string(300, 'm')}, {"Year", "1999"}, {"Rating", "4"}, {"Tempo", "3"}, {"Energy", "5"},
         {"Era", "7"}, {"FadeSpeed", "4500"}, {"Category", "oldies"},
         {"XRestrictions", std::string(restrictionBytes.begin(), restrictionBytes.end())},
         {"XLastScheduled", history}});
    // No tags: artist and title must come from the "Band - Song" file name and the category from
    // the folder.
    testdata::WriteTaggedMp3(untagged.string(), 20, 0, {});
    installation.Put("Cadmora/Music/Rock/cover.jpg", std::string(400, 'x'));
    // Bytes no reader finds audio in, under an audio name.
    std::string noise(4096, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>(((i * 2654435761u) >> 13) & 0x7F); // never an MPEG frame sync
    installation.Put("Cadmora/Music/Rock/noise.mp3", noise);

    const auto summary = BuildLibrary({installation.OnDriveC("Cadmora/Data").string(), "",
                                       {installation.OnDriveC("Cadmora/Music/Rock").string()}});
    // Only tagged.mp3 and the untagged file become records; the other two are skipped, each with
    // its reason, in this order.
    EXPECT_EQ(summary.Files, 2u);
    EXPECT_EQ(summary.Categories, (std::map<std::string, std::size_t>{{"Rock", 1}, {"oldies", 1}}));
    EXPECT_EQ(summary.AddedCategories, std::vector<std::string>{"oldies"});
    ASSERT_EQ(summary.Skipped.size(), 2u);
    EXPECT_TRUE(summary.Skipped[0].first.ends_with("cover.jpg"));
    EXPECT_EQ(summary.Skipped[0].second, "not an audio type");
    EXPECT_TRUE(summary.Skipped[1].first.ends_with("noise.mp3"));
    EXPECT_EQ(summary.Skipped[1].second, "no audio found: its length cannot be read");

    std::uint8_t version = 0;
    const auto oldies = ReadAll(installation.OnDriveC("Cadmora/Data/oldies.dat"), &version);
    EXPECT_EQ(version, kLibraryVersion);
    LibraryRecord expected;
    expected.FileName = "C:\\Cadmora\\Music\\Rock\\tagged.mp3";
    expected.Artist = "Zo\xEB";                         // the code page holds it
    expected.Title = "\x7F" "Dvořák";                   // it does not
    expected.Album = "Album";
    expected.Genre = "Genre";
    // Mood is cut to 255 characters.
    expected.Mood = std::string(255, 'm');
    expected.Year = 1999;
    expected.DurationMs = static_cast<std::uint32_t>(GetFileDuration(tagged.string()));
    // Bits per millisecond are kilobits per second.
    expected.BitRate = static_cast<std::uint8_t>(fs::file_size(tagged) * 8 / expected.DurationMs);
    expected.Rating = 4;
    expected.Tempo = 3;
    expected.Energy = 5;
    expected.Era = 7;
    expected.TransitionMs = 4500;
    expected.Restriction = restrictionBytes;
    std::copy(history.begin(), history.end(), expected.LastScheduled.begin());
    ASSERT_EQ(oldies.size(), 1u);
    EXPECT_GT(expected.DurationMs, 0u);
    EXPECT_EQ(oldies[0], expected);

    const auto rock = ReadAll(installation.OnDriveC("Cadmora/Data/Rock.dat"));
    ASSERT_EQ(rock.size(), 1u);
    EXPECT_EQ(rock[0].Artist, "Band");
    EXPECT_EQ(rock[0].Title, "Song");
    EXPECT_EQ(rock[0].Restriction, FreshRestrictionBytes());
    EXPECT_EQ(rock[0].LastScheduled, EmptyLastScheduled());
    // The new category is appended with its number, and the file now ends in CRLF.
    EXPECT_EQ(TempInstallation::Read(installation.OnDriveC("Cadmora/Data/Categories.dat")),
              "Rock,1,0\r\n\"Rock, Pop\",7,0\r\noldies,8,0\r\n");
}

TEST(LibraryDatabase, ReaderKeepsTheRecordsBeforeOneItCannotTake)
{
    // An encoded record starts with its length in two little-endian bytes, which withLength
    // overwrites.
    const std::string first = *EncodeLibraryRecord(Song("first"));
    const std::string second = *EncodeLibraryRecord(Song("second"));
    auto withLength = [](std::string record, std::size_t length) {
        record[0] = static_cast<char>(length & 0xFF);
        record[1] = static_cast<char>(length >> 8);
        return record;
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> titles;
    };
    // Reading stops at a record that is too long, shorter than its fields or cut by the end of the
    // file; records before it are kept, and nothing after it is read.
    const Case cases[] = {
        {"two records", first + second, {"first", "second"}},
        {"extra bytes are skipped", withLength(first + "xyz", first.size() + 1) + second, {"first", "second"}},
        {"over-long record", first + withLength(second, 2048) + std::string(2048, 'x') + second, {"first"}},
        {"record shorter than its fields", first + withLength(second, second.size() - 3).substr(0, second.size() - 1) + second,
         {"first"}},
        {"cut in the middle", first + second.substr(0, 40), {"first"}},
    };
    testsupport::TempFolder folder;
    for (const Case& c : cases) {
        const std::string path = folder.File("db.dat");
        // The leading byte is the database version the reader accepts, then the records.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << '\x14' << c.bytes;
        std::vector<std::string> titles;
        for (const auto& record : ReadAll(path))
            titles.push_back(record.Title);
        EXPECT_EQ(titles, c.titles) << c.what;
    }
    // A 2000-character file name or a 256-character title cannot be encoded.
    EXPECT_FALSE(EncodeLibraryRecord(Song("x", std::string(2000, 'f'))));
    EXPECT_FALSE(EncodeLibraryRecord(Song(std::string(256, 't'))));
}

class LibrarySearchScan : public ::testing::Test {
protected:
    fs::path Data(const std::string& name) const { return installation.OnDriveC("Cadmora/Data/" + name); }

    SearchResult Search(const std::string& request, std::int32_t separation = 0,
                        std::size_t maxItems = std::numeric_limits<std::size_t>::max())
    {
        SearchEnvironment environment;
        environment.MaxItems = maxItems;
        environment.DataFolder = "C:\\Cadmora\\Data\\";
        environment.SeparationMinutes = separation;
        // A fixed Now keeps restriction and separation checks off the clock.
        environment.Now = 46000;
        environment.Log = [this](const std::string& line) { log.push_back(line); };
        return SearchLibrary(ParseSearchRequest(request), environment);
    }

    static std::vector<std::string> Column(const SearchResult& result, std::size_t column)
    {
        std::vector<std::string> values;
        for (const auto& item : result.Items) {
            const auto columns = SplitCommaList(item);
            // Song rows have 20 columns; other items, such as error entries, are kept whole so
            // they line up in the same vector.
            values.push_back(columns.size() == 20 ? columns[column] : item);
        }
        return values;
    }

    TempInstallation installation;
    std::vector<std::string> log;

    void SetUp() override { fs::create_directories(Data("")); }
};

TEST_F(LibrarySearchScan, ReferencesAreFollowedOnceAlongEachPathAndNoDeeperThanTheLimit)
{
    // A refers to B, {C} and the missing Gone; B refers back to A and to itself in lower case; {C}
    // refers back to A.
    Write(Data("A.dat"), {Song("a1"), Song("", "B.dat"), Song("a2"), Song("", "{C}.DAT"), Song("", "Gone.dat")});
    Write(Data("B.dat"), {Song("b1"), Song("", "A.dat"), Song("", "b.dat")});
    Write(Data("{C}.dat"), {Song("c1"), Song("", "A.dat")});
    const SearchResult result = Search("A");
    // Each database is read once along a path: the way back to A and b.dat, the same as B, are not
    // followed, and a missing reference becomes one item.
    EXPECT_EQ(Column(result, 2), (std::vector<std::string>{
        "a1", "b1", "a2", "c1", "File not found: C:\\Cadmora\\Data\\Gone.dat"}));
    // Column 18 names the database without braces; column 19 is the record's index in it, so a2 is
    // 2.
    EXPECT_EQ(Column(result, 18), (std::vector<std::string>{"A", "B", "A", "C", "File not found: C:\\Cadmora\\Data\\Gone.dat"}));
    EXPECT_EQ(Column(result, 19), (std::vector<std::string>{"0", "0", "2", "0", "File not found: C:\\Cadmora\\Data\\Gone.dat"}));
    // NS=1 lists only the songs of A itself.
    EXPECT_EQ(Column(Search("A,0,0,NS=1"), 2), (std::vector<std::string>{"a1", "a2"}));

    for (int level = 0; level < 12; ++level)
        Write(Data("L" + std::to_string(level) + ".dat"),
              {Song("l" + std::to_string(level)), Song("", "L" + std::to_string(level + 1) + ".dat")});
    // Each level adds one song, so the count is the start database plus kMaxReferenceDepth
    // references.
    EXPECT_EQ(Search("L0").Items.size(), static_cast<std::size_t>(kMaxReferenceDepth + 1));
}

TEST_F(LibrarySearchScan, DatabaseErrorsBecomeEntriesAndLogLines)
{
    // A version byte of 19 is refused, and the error names it.
    std::ofstream(Data("Old.dat"), std::ios::binary) << '\x13' << EncodeLibraryRecord(Song("x")).value();
    EXPECT_EQ(Search("Old").Items, std::vector<std::string>{"Incompatible version of Cadmora (19)"});
    // A missing start database gives two items, the message and the path, where a missing
    // reference gives one.
    EXPECT_EQ(Search("Nope").Items, (std::vector<std::string>{"File not found", "C:\\Cadmora\\Data\\Nope.dat"}));
    EXPECT_EQ(log, (std::vector<std::string>{"**** Search: Incompatible version of Cadmora (19)",
                                             "**** Search: File not found: C:\\Cadmora\\Data\\Nope.dat"}));
    const std::string text = "\"File not found\",C:\\Cadmora\\Data\\Nope.dat";
    // The reply is the byte count of the comma list, CRLF, then the list, with the message quoted
    // for its spaces.
    EXPECT_EQ(SearchReply(Search("Nope")), std::to_string(text.size()) + "\r\n" + text);
    // Quoted names with a path part or a drive, the empty name and zodavizi are refused outright;
    // a refused search replies 0.
    for (const char* name : {"..\\Data\\Old", "a/b", "C:Old", "", "zodavizi"})
        EXPECT_TRUE(Search(std::string("\"") + name + "\"").Refused) << name;
    EXPECT_EQ(SearchReply(Search("zodavizi")), "0\r\n");
}

TEST_F(LibrarySearchScan, TextKeysMatchAsContainsTextDoes)
{
    // Single-byte and marked UTF-8 names with accents and case differences, plus an empty one.
    const std::vector<std::string> artists{"Zo\xEB M\xE1rquez", "\x7FZoë Márquez", "\x7F" "Dvořák", "ABBA",
                                           "\x7F" "abba", "\xC9t\xE9", "\x7F\xC3\xA9t\xC3\xA9", ""};
    const std::vector<std::string> parts{"márquez", "M\xC1RQUEZ", "\x7F" "DVOŘ", "bb", "\x7F" "ABBA", "\xE9t\xE9",
                                         "\x7F\xC3\x89T", "zz", "r"};
    LibraryWriter writer(Data("Texts.dat").string());
    for (const auto& artist : artists) {
        LibraryRecord record = Song("t");
        record.Artist = artist;
        writer.Add(record);
    }
    writer.Commit();
    for (const auto& part : parts) {
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < artists.size(); ++i)
            if (ContainsText(artists[i], RequestText(part)))
                expected.push_back(std::to_string(i));
        // The records differ only in artist; column 19 gives which of them matched.
        EXPECT_EQ(Column(Search("Texts,0,0,\"A=" + part + "\""), 19), expected) << part;
    }
}

TEST_F(LibrarySearchScan, SeparationWindowAroundThePlayTime)
{
    auto at = [](unsigned hour, unsigned minute) {
        return static_cast<std::uint32_t>(PackDosDateTime(2026, 6, 10, hour, minute, 0));
    };
    struct Case {
        const char* what;
        std::string history;
        std::int32_t window;
        bool braced;
        const char* passes;
    };
    // Window in minutes before the play time: a play 30 minutes before blocks, one 90 minutes
    // before does not, a later play alone does not, and one at the play time blocks. A window of 0
    // or a braced database lets the song through.
    const Case cases[] = {
        {"no history", Slots({}), 60, false, "1"},
        {"30 minutes before", Slots({at(11, 30)}), 60, false, "0"},
        {"window off", Slots({at(11, 30)}), 0, false, "1"},
        {"braced database", Slots({at(11, 30)}), 60, true, "1"},
        {"90 minutes before", Slots({at(10, 30)}), 60, false, "1"},
        {"only later entries", Slots({at(12, 10)}), 60, false, "1"},
        {"earlier far, later near", Slots({at(12, 10), at(10, 30)}), 60, false, "0"},
        {"at the play time", Slots({kPlay}), 60, false, "0"},
    };
    for (const Case& c : cases) {
        LibraryRecord song = Song("s");
        std::copy(c.history.begin(), c.history.end(), song.LastScheduled.begin());
        Write(Data(c.braced ? "{S}.dat" : "S.dat"), {song});
        // Request: database, 1 for a braced database, the play time and SR=2; the window goes into
        // the environment.
        const auto result = Search(std::string("S,") + (c.braced ? "1," : "0,") + std::to_string(kPlay) + ",SR=2", c.window);
        // Column 16 is 1 when the song passes.
        EXPECT_EQ(Column(result, 16), std::vector<std::string>{c.passes}) << c.what;
    }
}

TEST_F(LibrarySearchScan, AnEndedRestrictionDeletesOnlyAudioFiles)
{
    TSongRestriction ended;
    ended.StartDate = 40000;
    ended.EndDate = 40001;
    ended.DeleteAfterEnd = 1;
    LibraryRecord audio = Song("audio", "C:\\Cadmora\\Music\\old.mp3");
    LibraryRecord notes = Song("notes", "C:\\Cadmora\\Music\\old.txt");
    // Both records carry the same ended restriction with DeleteAfterEnd set.
    audio.Restriction = notes.Restriction = ended.ToBytes();
    installation.Put("Cadmora/Music/old.mp3", "mp3");
    installation.Put("Cadmora/Music/old.txt", "txt");
    Write(Data("Ended.dat"), {audio, notes});

    // SR=2 lists both with column 15 at 0 and deletes only the .mp3 file, logging it.
    EXPECT_EQ(Column(Search("Ended,0," + std::to_string(kPlay) + ",SR=2"), 15), (std::vector<std::string>{"0", "0"}));
    EXPECT_FALSE(fs::exists(installation.OnDriveC("Cadmora/Music/old.mp3")));
    EXPECT_TRUE(fs::exists(installation.OnDriveC("Cadmora/Music/old.txt")));
    EXPECT_EQ(log, std::vector<std::string>{"Deleted C:\\Cadmora\\Music\\old.mp3: its restriction has ended"});
    // SR=1 leaves out both songs whose restriction has ended.
    EXPECT_TRUE(Search("Ended,0," + std::to_string(kPlay) + ",SR=1").Items.empty());
}

// A search stops at its largest number of items, across references and
// error entries alike, and says it stopped; one below it is whole.
TEST_F(LibrarySearchScan, ASearchStopsAtItsLargestNumberOfItems)
{
    // Big yields six items in order: b1, b2, More's m1 and m2, b3, then the missing Gone as one
    // error item.
    Write(Data("Big.dat"), {Song("b1"), Song("b2"), Song("", "More.dat"), Song("b3"), Song("", "Gone.dat")});
    Write(Data("More.dat"), {Song("m1"), Song("m2")});
    struct Case {
        std::size_t max;
        std::vector<std::string> titles;
        bool capped;
    };
    // The cap counts items in output order across databases; at 5 only the error item is left out,
    // so only 6 is uncapped.
    for (const Case& c : {Case{2, {"b1", "b2"}, true}, Case{3, {"b1", "b2", "m1"}, true},
                          Case{5, {"b1", "b2", "m1", "m2", "b3"}, true},
                          Case{6, {"b1", "b2", "m1", "m2", "b3", "File not found: C:\\Cadmora\\Data\\Gone.dat"}, false}}) {
        const SearchResult result = Search("Big", 0, c.max);
        EXPECT_EQ(Column(result, 2), c.titles) << c.max;
        EXPECT_EQ(result.Capped, c.capped) << c.max;
    }
}

// The reply handed out in pieces is the counted comma list of the items,
// quoting what needs it, and the same as the reply made whole.
TEST(SearchReplyPieces, PiecesMakeTheCountedList)
{
    SearchResult result;
    // Items that need quotes: a space, a quote that gets doubled, and an empty string; the
    // 70000-byte item forces more than one piece.
    result.Items = {"plain", "with space", "quote\"d", "", std::string(70000, 'x'), "last"};
    std::string joined;
    std::size_t pieces = 0;
    WriteSearchReply(result, [&](std::string_view piece) {
        joined.append(piece);
        ++pieces;
    });
    const std::string list = "plain,\"with space\",\"quote\"\"d\",\"\"," + std::string(70000, 'x') + ",last";
    EXPECT_EQ(joined, std::to_string(list.size()) + "\r\n" + list);
    // The list equals CommaListText, and SplitCommaList turns it back into the items.
    EXPECT_EQ(list, CommaListText(result.Items));
    EXPECT_EQ(SearchReply(result), joined);
    EXPECT_GE(pieces, 2u) << "a long reply leaves in pieces";
    EXPECT_EQ(SplitCommaList(list), result.Items);

    // An empty result and a refused one both reply 0 with an empty list.
    EXPECT_EQ(SearchReply(SearchResult{}), "0\r\n");
    SearchResult refused;
    refused.Items = {"x"};
    refused.Refused = true;
    EXPECT_EQ(SearchReply(refused), "0\r\n");
}

} // namespace
} // namespace zd
