/*
 * Turns Windows-form marked names into native paths and back, through one process-wide drive map.
 * SetInstallationRoot fills that map under an exclusive lock, and every reader copies what it
 * needs under a shared lock. NativePathOf converts the name, finds the drive's folder with
 * DriveFolder, then lets Resolve match any missing components without regard to case through
 * FindEntryIgnoringCase and FoldCase. DriveNameOf goes the other way: it compares the canonical
 * path with each mapped drive's canonical folder. MappedDrives lists the map's entries, preferring
 * a lower-case entry as DriveFolder does.
 */
#include "audio/NativePath.hpp"

#include "common/CodePage.hpp"
#include "common/MarkedText.hpp"
#include "common/Texts.hpp"
#include "lib/posix/UniqueDir.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace zd {

namespace {

// One shared_mutex guards all three fields, so SetInstallationRoot replaces them together and a
// reader never sees a root from one call with a folder from another.
struct DriveMap {
    std::shared_mutex mutex;
    std::string folder; // native, ends in "/"; "" when none
    std::string root;   // the installation root, absolute, no trailing "/"
    std::string rootDrives; // lower-case letters the operator opened
};

// The letters of the operator's list of root drives, lower-cased.
std::string RootDrivesFromEnvironment()
{
    // An unset variable leaves value null, which the loop below treats as empty and turns into "".
    // Only letters are kept, so "Z:" or "z" both give "z".
    const char* value = std::getenv("ZODAVIZI_ROOT_DRIVES");
    std::string letters;
    for (const char* c = value; c != nullptr && *c != '\0'; ++c)
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z'))
            letters += AsciiLower(*c);
    return letters;
}

DriveMap& TheDriveMap()
{
    // A function-local static, so the map is built on first use whatever the order of static
    // initialisation.
    static DriveMap map;
    return map;
}

bool IsDirectory(const std::string& path)
{
    // stat follows links, so a drive entry that is a link to a folder counts as a folder here.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EntryExists(const std::string& path)
{
    // lstat does not follow links, so a dangling link still counts as an existing entry and
    // Resolve keeps it as written.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The entry of the folder whose name equals component without regard to
// letter case; the smallest such name when several do, "" when none does.
std::string FindEntryIgnoringCase(const std::string& folder, const std::string& component)
{
    // An empty folder stands for the file-system root, which is what Resolve passes for the first
    // component of an absolute path.
    UniqueDir dir(::opendir(folder.empty() ? "/" : folder.c_str()));
    if (!dir)
        return {};
    // When both names are ASCII, a plain ASCII comparison with the already folded key replaces a
    // full UTF-8 fold of every entry.
    const bool asciiComponent = IsAscii(component);
    const std::string key = FoldCase(component);
    std::string found;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool same = false;
        if (asciiComponent && IsAscii(name))
            same = name.size() == key.size() && SameAsciiIgnoringCase(name, key);
        else
            same = FoldCase(name) == key;
        // Keeping the byte-wise smallest match makes the choice independent of readdir order when,
        // for example, "A.mp3" and "a.mp3" both exist.
        if (same && (found.empty() || name < found))
            found = std::string(name);
    }
    return found;
}

std::vector<std::string> SplitComponents(std::string_view path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty parts are dropped, so "/a//b/" gives ["a", "b"] and "/" gives nothing.
    while (start <= path.size()) {
        const std::size_t at = path.find('/', start);
        const std::string_view part = path.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (!part.empty())
            parts.emplace_back(part);
        if (at == std::string_view::npos)
            break;
        start = at + 1;
    }
    return parts;
}

// Joins the components to base, matching each one that does not exist as
// written without regard to letter case.
std::string Resolve(const std::string& base, const std::vector<std::string>& parts, bool trailingSlash)
{
    // With no components the result is the base itself, or "/" for an empty base.
    if (parts.empty())
        return base.empty() ? std::string("/") : base + (trailingSlash ? "/" : "");
    std::string exact = base;
    for (const auto& part : parts)
        exact += (exact.empty() || exact.back() != '/' ? "/" : "") + part;
    // The path as written is tried first, so the common exact-case name costs one lstat and no
    // folder scans.
    if (EntryExists(exact))
        return exact + (trailingSlash ? "/" : "");
    std::string path = base;
    bool searching = true;
    for (const auto& part : parts) {
        // The folder is taken before the slash is added, so the first component of an absolute
        // path is searched in "" (the root).
        const std::string folder = path;
        if (path.empty() || path.back() != '/')
            path += '/';
        // "." and ".." are appended literally and never searched. After the first component that
        // matches nothing, the rest are appended as written, because nothing can exist below it.
        // Example: "/srv/Music/New/x.mp3" with "music" on disk gives "/srv/music/New/x.mp3".
        if (searching && part != "." && part != "..") {
            const std::string candidate = path + part;
            if (EntryExists(candidate)) {
                path = candidate;
                continue;
            }
            const std::string match = FindEntryIgnoringCase(folder, part);
            if (!match.empty()) {
                path += match;
                continue;
            }
            searching = false; // nothing below a missing component exists
        }
        path += part;
    }
    return path + (trailingSlash ? "/" : "");
}

std::optional<std::string> DriveFolder(char letter)
{
    std::string map;
    {
        std::shared_lock lock(TheDriveMap().mutex);
        map = TheDriveMap().folder;
    }
    if (map.empty())
        return std::nullopt;
    const char lower = AsciiLower(letter);
    const char upper = AsciiUpper(letter);
    // The lower-case entry "<map>c:" wins over "<map>C:". The map string already ends in "/".
    for (const char c : {lower, upper}) {
        std::string entry = map + c + ":";
        if (IsDirectory(entry))
            return entry;
    }
    return std::nullopt;
}

} // namespace

std::string FoldCase(std::string_view utf8)
{
    // For ASCII only the letters are lowered. Other text goes through wide characters, and text
    // that is not valid UTF-8 comes back unchanged.
    if (IsAscii(utf8))
        return AsciiLower(utf8);
    const auto wide = Utf8ToWide(utf8);
    if (!wide)
        return std::string(utf8);
    return WideToUtf8(WideLower(*wide));
}

void SetInstallationRoot(const std::string& rootFolder)
{
    std::string found;
    std::string root;
    std::error_code error;
    std::filesystem::path folder;
    if (!rootFolder.empty())
        folder = std::filesystem::absolute(rootFolder, error);
    if (!rootFolder.empty() && !error) {
        folder = folder.lexically_normal();
        root = folder.string();
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        // The search climbs from the root toward "/" and stops at the first folder holding a
        // "dosdevices" directory, or at the top (no relative part, or a parent equal to itself).
        while (true) {
            const std::filesystem::path candidate = folder / "dosdevices";
            if (IsDirectory(candidate.string())) {
                found = candidate.string();
                if (found.back() != '/')
                    found += '/';
                break;
            }
            if (!folder.has_relative_path())
                break;
            const std::filesystem::path parent = folder.parent_path();
            if (parent == folder)
                break;
            folder = parent;
        }
    }
    // The environment is read before the lock is taken, so the exclusive section only assigns.
    std::string rootDrives = RootDrivesFromEnvironment();
    std::unique_lock lock(TheDriveMap().mutex);
    TheDriveMap().folder = found;
    TheDriveMap().root = root;
    TheDriveMap().rootDrives = std::move(rootDrives);
}

std::string InstallationRoot()
{
    std::shared_lock lock(TheDriveMap().mutex);
    return TheDriveMap().root;
}

std::string RootDrivesNamedByOperator()
{
    std::shared_lock lock(TheDriveMap().mutex);
    return TheDriveMap().rootDrives;
}

std::vector<MappedDrive> MappedDrives()
{
    const std::string map = DriveMapFolder();
    std::vector<MappedDrive> drives;
    UniqueDir dir(map.empty() ? nullptr : ::opendir(map.c_str()));
    if (!dir)
        return drives;
    // One pass over the map: "c:" before "C:" for the same drive, as DriveFolder.
    std::array<std::string, 26> entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name.size() != 2 || name[1] != ':' || !((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
            continue;
        // The index is the letter's place in the alphabet, 'a' or 'A' giving 0. An entry fills an
        // empty slot, and a lower-case one may replace an upper-case one, which matches the
        // preference in DriveFolder.
        std::string& slot = entries[static_cast<std::size_t>(AsciiLower(name[0]) - 'a')];
        const bool lower = name[0] >= 'a';
        if ((slot.empty() || lower) && IsDirectory(map + std::string(name)))
            slot = map + std::string(name);
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].empty())
            drives.push_back({static_cast<char>('a' + i), std::move(entries[i])});
    return drives;
}

std::string DriveMapFolder()
{
    std::shared_lock lock(TheDriveMap().mutex);
    return TheDriveMap().folder;
}

std::optional<std::string> NativePathOf(std::string_view markedName)
{
    std::string path = MarkedToUtf8(markedName);
    // An embedded NUL would cut the name short at the C library, so such a name names no file.
    if (path.empty() || path.find('\0') != std::string::npos)
        return std::nullopt;
    for (auto& c : path)
        if (c == '\\')
            c = '/';
    if (path.size() >= 2 && path[0] == '/' && path[1] == '/')
        return std::nullopt; // UNC names are not supported
    // Taken before splitting, which drops empty parts, so Resolve can put the trailing "/" back.
    const bool trailingSlash = path.back() == '/';
    const bool drive = path.size() >= 2 && path[1] == ':'
        && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
    if (drive) {
        const auto root = DriveFolder(path[0]);
        if (!root)
            return std::nullopt;
        // "." and ".." are taken by name, never above the drive's root, as
        // on Windows.
        std::vector<std::string> parts;
        // Example: "C:\a\..\..\b" gives just ["b"], because the extra ".." finds parts empty and
        // is dropped.
        for (auto& part : SplitComponents(std::string_view(path).substr(2))) {
            if (part == ".")
                continue;
            if (part == "..") {
                if (!parts.empty())
                    parts.pop_back();
                continue;
            }
            parts.push_back(std::move(part));
        }
        return Resolve(*root, parts, trailingSlash);
    }
    if (path[0] == '/')
        return Resolve("", SplitComponents(path), trailingSlash);
    return path; // a relative native name stays as it is
}

std::optional<std::string> DriveNameOf(const std::string& nativePath)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // Canonical forms make links, "." and ".." agree on both sides. A path that cannot be made
    // canonical names no drive.
    const fs::path target = fs::weakly_canonical(nativePath, error);
    if (error)
        return std::nullopt;
    std::optional<std::string> best;
    std::size_t bestDepth = 0;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const auto folder = DriveFolder(letter);
        if (!folder)
            continue;
        const fs::path root = fs::weakly_canonical(*folder, error);
        if (error)
            continue;
        // The root must be a whole-component prefix of the target. "/x/c" is not a prefix of
        // "/x/cd/f".
        const auto [rootEnd, targetAt] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
        if (rootEnd != root.end())
            continue;
        const std::size_t depth = static_cast<std::size_t>(std::distance(root.begin(), root.end()));
        // Only a strictly deeper root replaces the best one, so among equal depths the earliest
        // letter wins.
        if (best && depth <= bestDepth)
            continue;
        // Subtracting 32 turns the ASCII letter upper-case ('c' gives 'C').
        std::string name(1, static_cast<char>(letter - 32));
        name += ":";
        for (auto part = targetAt; part != target.end(); ++part)
            name += "\\" + part->string();
        // A target equal to the root has no remaining parts and becomes "C:\".
        if (targetAt == target.end())
            name += "\\";
        best = MarkIfHigh(name);
        bestDepth = depth;
    }
    return best;
}

} // namespace zd
