/*
 * Turns a set of audio folders into per-category library databases and keeps the "Categories.dat"
 * list in step with them. BuildLibrary gathers every regular file under the given folders and
 * sorts them. It turns each one into a record through LibraryRecordOfFile, which reads the tag
 * store and falls back to the file name for a missing title and artist. It groups the records
 * under a case-insensitive category key, writes one database per category through LibraryWriter,
 * and only then appends the categories the list lacked. Texts pass through LibraryText so each is
 * stored as code-page bytes when that is exact and as marked UTF-8 otherwise.
 */
#include "scheduler/LibraryBuilder.hpp"

#include "audio/ClientFiles.hpp"
#include "audio/FileDuration.hpp"
#include "audio/NativePath.hpp"
#include "audio/RetryOpen.hpp"
#include "audio/tags/TAPETags.hpp"
#include "common/CodePage.hpp"
#include "common/Error.hpp"
#include "common/MarkedText.hpp"
#include "common/Numbers.hpp"
#include "common/Texts.hpp"
#include "lib/posix/FileReplacement.hpp"
#include "scheduler/SharedFiles.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace zd {
namespace {

namespace fs = std::filesystem;

constexpr int kTagAttempts = 3;

// The longest prefix of at most max bytes that does not split a UTF-8
// character of a marked text.
std::string CutText(std::string text, std::size_t max)
{
    // Text that already fits is returned unchanged. Unmarked code-page text is cut at exactly max
    // bytes, since each of its characters is one byte.
    if (text.size() <= max)
        return text;
    std::size_t end = max;
    // For marked text the cut steps back past UTF-8 continuation bytes (10xxxxxx) until the byte
    // at the cut starts a character. With max 255, if bytes 254 and 255 both continue a character,
    // the text keeps 254 bytes.
    if (IsMarked(text))
        while (end > 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
    text.resize(end);
    return text;
}

std::uint8_t ByteOf(std::int64_t value) noexcept
{
    // Out-of-range values saturate rather than wrap: 300 gives 255 and -5 gives 0.
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255));
}

template <std::size_t N>
void CopyBinary(const std::string& value, std::array<std::uint8_t, N>& out)
{
    // A field of any other length is ignored, so the target keeps its prior bytes, which for a new
    // record are the fresh restriction or the empty history.
    if (value.size() == N)
        std::copy(value.begin(), value.end(), out.begin());
}

// Compared without regard to letter case.
std::u16string CategoryKey(const std::string& marked)
{
    return WideLower(MarkedToWide(marked));
}

std::string Unquoted(const std::string& name)
{
    // Strips one pair of enclosing quotes, so "\"A, B\"" becomes "A, B". A lone quote character is
    // kept because it needs at least two bytes.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        return name.substr(1, name.size() - 2);
    return name;
}

struct CategoriesFile {
    std::string Path;                  // native
    std::string Bytes;                 // as read ("" when missing)
    std::vector<std::string> Names;    // code page, quotes removed
    // The highest number found in the file's second column; new categories are numbered after it.
    std::int64_t LastNumber = 0;
};

CategoriesFile ReadCategoriesFile(const std::string& dataFolder)
{
    CategoriesFile file;
    const std::string path = dataFolder + "/Categories.dat";
    file.Path = NativePathOf(MarkIfHigh(path)).value_or(path);
    // A missing file leaves Bytes empty, so there are no names and LastNumber stays 0.
    if (fs::exists(file.Path)) {
        file.Bytes = ReadWholeTextFile(MarkIfHigh(file.Path));
        // The reader reports a failure as text starting with "Error>"; the rest of that text
        // becomes the exception message.
        if (file.Bytes.rfind("Error>", 0) == 0)
            throw FileError("EFOpenError", "Cannot read \"" + file.Path + "\": " + file.Bytes.substr(6));
    }
    std::size_t start = 0;
    while (start < file.Bytes.size()) {
        std::size_t end = file.Bytes.find('\n', start);
        if (end == std::string::npos)
            end = file.Bytes.size();
        std::string_view line(file.Bytes.data() + start, end - start);
        // Lines may end in CRLF or LF; the CR is dropped before parsing.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (const auto name = CategoryNameOfLine(line)) {
            file.Names.push_back(Unquoted(*name));
            const std::string_view rest = line.substr(name->size() + 1);
            // For "Rock,7,0" the text after the name and its separator is "7,0", and the number up
            // to the next comma, 7, competes for LastNumber.
            file.LastNumber = std::max<std::int64_t>(file.LastNumber, TextToIntDef0(rest.substr(0, rest.find(','))));
        }
        start = end + 1;
    }
    return file;
}

// Appends the names, replacing the file as a whole. Throws FileError.
void AddCategories(CategoriesFile& file, const std::vector<std::string>& names)
{
    std::string bytes = file.Bytes;
    // Keeps the last existing line intact when the file does not end in a newline.
    if (!bytes.empty() && bytes.back() != '\n')
        bytes += "\r\n";
    for (const auto& name : names) {
        const bool quote = name.find(',') != std::string::npos;
        // With LastNumber 7, names {"Jazz", "A, B"} append "Jazz,8,0" and "\"A, B\",9,0", each
        // ending in CRLF. A name holding a comma is quoted so the comma is not read as a column
        // break.
        bytes += (quote ? "\"" + name + "\"" : name) + "," + std::to_string(++file.LastNumber) + ",0\r\n";
    }
    ReplaceFileContent(file.Path, bytes);
    // Bytes are updated only after the replacement succeeds, so a throw leaves them as they were
    // read.
    file.Bytes = bytes;
}

// A category name that can name a database file.
bool UsableCategory(const std::string& utf8)
{
    // The name becomes "<name>.dat" in the data folder, so path separators, a drive colon, quotes
    // and the dot names are refused.
    return !utf8.empty() && utf8 != "." && utf8 != ".." && utf8.find_first_of("\\/:\"") == std::string::npos;
}

struct Category {
    // First set to the spelling of the first file seen for the key; BuildLibrary replaces it with
    // the spelling already in "Categories.dat" when there is one.
    std::string Name;   // code page, as in "Categories.dat"
    std::vector<LibraryRecord> Records;
};

} // namespace

std::string LibraryText(const std::string& marked)
{
    // Unmarked text without high bytes is plain ASCII and is stored as it is.
    if (!IsMarked(marked) && !HasHighBytes(marked))
        return marked;
    const std::u16string wide = MarkedToWide(marked);
    std::string ansi = WideToAnsi(wide);
    // The code-page form is used only when it converts back to the same characters. It must also
    // not start with the marker, or it would be read back as UTF-8.
    if (!IsMarked(ansi) && AnsiToWide(ansi) == wide)
        return ansi;
    return kTextMarker + WideToUtf8(wide);
}

std::optional<LibraryRecord> LibraryRecordOfFile(const std::string& markedName, const std::string& windowsName,
                                                 std::string* category)
{
    TAPETags tags(markedName, kTagAttempts, TAPETags::ModeReadShared);
    if (!tags.Opened())
        return std::nullopt;
    // With fewer than three fields, the container's own format tags are imported to fill the
    // store.
    if (tags.Count() < 3)
        tags.ImportFormatTags();
    std::int64_t duration = TextToInt64Def0(tags.GetField("Duration"));
    if (duration < 1)
        duration = std::max(0, GetFileDuration(markedName, tags.Stream()));

    LibraryRecord record;
    record.FileName = LibraryText(windowsName);
    auto text = [&](const char* field) { return CutText(LibraryText(tags.GetField(field)), kLibraryTextMax); };
    record.Artist = text("Artist");
    record.Title = text("Title");
    record.Album = text("Album");
    record.Genre = text("Genre");
    record.Mood = text("Mood");
    // For a base name like "Artist - Title", the part after the dash becomes the title. The part
    // before it fills the artist only if the tag left that empty too.
    if (record.Title.empty()) {
        // "Artist - Title" in the file's own name.
        const TDashFields parts = DashFields(MarkedToUtf8(BaseNameOf(windowsName)));
        record.Title = CutText(LibraryText(MarkIfHigh(parts.Second)), kLibraryTextMax);
        if (record.Artist.empty())
            record.Artist = CutText(LibraryText(MarkIfHigh(parts.First)), kLibraryTextMax);
    }
    record.Year = static_cast<std::uint16_t>(std::clamp<std::int64_t>(TextToIntDef0(tags.GetField("Year")), 0, 65535));
    record.DurationMs = static_cast<std::uint32_t>(std::min<std::int64_t>(duration, UINT32_MAX));
    // Bytes times 8 over milliseconds gives kbit/s: 4,000,000 bytes over 250,000 ms is 32,000,000
    // / 250,000 = 128. A zero duration leaves BitRate at 0 instead of dividing by zero.
    if (duration > 0)
        record.BitRate = ByteOf(tags.FileSize() * 8 / duration);
    record.Rating = ByteOf(TextToIntDef0(tags.GetField("Rating")));
    record.Tempo = ByteOf(TextToIntDef0(tags.GetField("Tempo")));
    record.Energy = ByteOf(TextToIntDef0(tags.GetField("Energy")));
    record.Era = ByteOf(TextToIntDef0(tags.GetField("Era")));
    record.TransitionMs = static_cast<std::uint32_t>(std::max(0, TextToIntDef0(tags.GetField("FadeSpeed"))));
    CopyBinary(tags.GetField("XRestrictions"), record.Restriction);
    CopyBinary(tags.GetField("XLastScheduled"), record.LastScheduled);
    if (category)
        *category = std::string(TrimText(tags.GetField("Category")));
    return record;
}

LibraryBuildSummary BuildLibrary(const LibraryBuildOptions& options,
                                 const std::function<void(std::size_t, std::size_t)>& progress)
{
    // The installation root is taken as the parent of the absolute data folder.
    SetInstallationRoot(fs::absolute(options.DataFolder).parent_path().string());
    std::vector<std::pair<fs::path, std::string>> files; // path, the folder's name
    for (const auto& folder : options.Folders) {
        if (!fs::is_directory(folder))
            throw std::invalid_argument("not a folder: " + folder);
        const fs::path root = fs::absolute(folder).lexically_normal();
        // A root ending in a separator has an empty filename, so "/music/Rock/" falls back to its
        // parent path and still yields "Rock".
        const std::string name = (root.has_filename() ? root : root.parent_path()).filename().string();
        for (const auto& entry : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied))
            if (entry.is_regular_file())
                files.emplace_back(entry.path(), name);
    }
    // Sorting by path makes the scan order, the record order within each database and the skip
    // list follow file names.
    std::sort(files.begin(), files.end());

    LibraryBuildSummary summary;
    CategoriesFile categoriesFile = ReadCategoriesFile(options.DataFolder);
    std::map<std::u16string, Category> categories;
    // A record names its file as clients will, by the same rule the server
    // applies to their names: a file they could not reach gets no record.
    const ClientFileRule rule = CurrentClientFileRule();
    std::size_t done = 0;
    for (const auto& [path, folderName] : files) {
        auto skip = [&](const char* reason) { summary.Skipped.emplace_back(path.string(), reason); };
        const std::string marked = MarkIfHigh(path.string());
        std::error_code error;
        const fs::path real = fs::canonical(path, error);
        // A path that cannot be resolved to a canonical form gets no client name and is skipped as
        // unreachable.
        const auto windowsName = error ? std::nullopt : rule.ClientName(real.string());
        std::string category;
        std::optional<LibraryRecord> record;
        // The checks run in order, and the first failing one gives the single reason recorded for
        // the file.
        if (!IsKnownAudioExtension(marked))
            skip("not an audio type");
        else if (!windowsName)
            skip("outside the drives clients may reach");
        else if (!(record = LibraryRecordOfFile(marked, *windowsName, &category)))
            skip("cannot be read");
        else if (record->DurationMs == 0) {
            // The scheduler cannot place a song of no length, and a file no
            // reader finds audio in has none.
            skip("no audio found: its length cannot be read");
            record.reset();
        }
        if (record) {
            // The category comes from the file's tag, else the option, else the name of the top
            // folder the file was found under.
            if (category.empty())
                category = options.Category.empty() ? MarkIfHigh(folderName) : MarkIfHigh(options.Category);
            const std::string ansi = LibraryText(category);
            if (IsMarked(ansi) || !UsableCategory(MarkedToUtf8(ansi)))
                skip("category name cannot name a database");
            else if (!EncodeLibraryRecord(*record))
                skip("name too long for a record");
            else {
                // Keys are lower-cased wide text, so "Rock" and "ROCK" share one database.
                auto& entry = categories[CategoryKey(ansi)];
                if (entry.Name.empty())
                    entry.Name = ansi;
                entry.Records.push_back(std::move(*record));
            }
        }
        // Called for skipped files too, so done reaches files.size().
        if (progress)
            progress(++done, files.size());
    }

    std::vector<std::string> missing;
    for (auto& [key, category] : categories) {
        // A category already listed keeps the spelling the list uses, whatever case its files'
        // tags used.
        const auto known = std::find_if(categoriesFile.Names.begin(), categoriesFile.Names.end(),
                                         [&](const std::string& name) { return CategoryKey(name) == key; });
        if (known != categoriesFile.Names.end())
            category.Name = *known;
        else
            missing.push_back(category.Name);
        const std::string utf8 = MarkedToUtf8(category.Name);
        const std::string base = options.DataFolder + "/" + utf8 + ".dat";
        // Each database is committed before the next is started. A throw leaves the earlier ones
        // replaced and "Categories.dat" unchanged, because the list is appended only after the
        // loop.
        LibraryWriter writer(NativePathOf(MarkIfHigh(base)).value_or(base));
        for (const auto& record : category.Records)
            writer.Add(record);
        writer.Commit();
        summary.Files += category.Records.size();
        summary.Categories[utf8] = category.Records.size();
    }
    if (!missing.empty())
        AddCategories(categoriesFile, missing);
    for (const auto& name : missing)
        summary.AddedCategories.push_back(MarkedToUtf8(name));
    return summary;
}

} // namespace zd
