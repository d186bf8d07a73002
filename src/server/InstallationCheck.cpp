/*
 * Checks, by reading the file system only, whether a root folder holds a scheduler installation
 * the server can read, and builds one line for people per finding. InstallationProblems looks for
 * the Data folder and its settings file, matching names without regard to letter case, then tries
 * the file's first line with ApplySchedulerItems. On failure it adds a hint when the root is a
 * Wine prefix or the data folder itself. InstallationWarnings runs on a started installation and
 * checks the drive map and the folders the settings name.
 */
#include "server/InstallationCheck.hpp"

#include "audio/NativePath.hpp"
#include "common/Translate.hpp"
#include "scheduler/SchedulerSettings.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

namespace zd {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSettingsFile = "VRNCadmora.dat";
// The last value of the first line the server reads (the colour, value 129).
constexpr std::size_t kLastValueRead = 129;
// How deep below drive_c/ a scheduler folder is looked for.
constexpr int kPrefixSearchDepth = 3;

bool SameFolded(const std::string& a, const std::string& b)
{
    return FoldCase(a) == FoldCase(b);
}

// The entry of `folder` named `name` without regard to letter case.
std::optional<fs::path> FindEntry(const fs::path& folder, const std::string& name)
{
    // Errors are kept in error codes, so a missing or unreadable folder gives nullopt rather than
    // an exception.
    std::error_code error;
    // The exact name is tried first; only when it is absent are the entries scanned, and a scan
    // stopped by an error ends as not found.
    if (fs::exists(folder / name, error))
        return folder / name;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (SameFolded(it->path().filename().string(), name))
            return it->path();
    }
    return std::nullopt;
}

bool IsFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

// True when folder/Data/VRNCadmora.dat exists (any letter case).
bool HoldsSchedulerData(const fs::path& folder)
{
    const auto data = FindEntry(folder, "Data");
    return data && IsFolder(*data) && FindEntry(*data, kSettingsFile).has_value();
}

// A scheduler folder below drive_c/ of a Wine prefix, breadth first.
std::optional<fs::path> FindSchedulerBelow(const fs::path& top)
{
    std::vector<fs::path> level{top};
    // Each pass looks one level deeper: the first checks the children of drive_c, so a folder as
    // deep as drive_c/a/b/c is found, and a nearer match always wins over a deeper one.
    for (int depth = 0; depth < kPrefixSearchDepth && !level.empty(); ++depth) {
        std::vector<fs::path> next;
        for (const fs::path& folder : level) {
            std::error_code error;
            for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
                // Symbolic links are skipped, so a link pointing back up the tree cannot make the
                // search revisit folders.
                if (!it->is_directory(error) || it->is_symlink(error))
                    continue;
                if (HoldsSchedulerData(it->path()))
                    return it->path();
                // Only folders that do not hold the data are searched further down.
                next.push_back(it->path());
            }
        }
        level = std::move(next);
    }
    return std::nullopt;
}

std::string WithSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// What is wrong with the first line of the settings file; empty when the
// server can read every value it keeps.
std::string FirstLineProblem(const std::string& path, const std::string& line)
{
    const std::vector<std::string> items = SplitCommaList(line);
    SchedulerSettings values;
    if (ApplySchedulerItems(items, values))
        return {};
    // When ApplySchedulerItems rejects the line, values 3 to 5 are checked as whole numbers first;
    // any other rejection is reported as too few values.
    for (const std::size_t index : {3, 4, 5}) {
        if (index >= items.size())
            break;
        std::int32_t number = 0;
        const std::string& item = items[index];
        // A leading '+' is accepted, which from_chars alone would refuse: "+12" parses, while
        // "12a" stops before the end and a number beyond 32 bits gives an error, both reported.
        const char* first = item.data() + (item.starts_with('+') ? 1 : 0);
        const auto [end, error] = std::from_chars(first, item.data() + item.size(), number);
        if (error != std::errc() || end != item.data() + item.size() || first == end)
            return TrFormat("%0:s is not the scheduler's settings file: value %1:d of its first line is \"%2:s\" "
                            "where a whole number belongs",
                            {path, static_cast<std::int64_t>(index), item});
    }
    // The count the server reads is kLastValueRead + 1, that is 130, because the values are
    // numbered from 0 up to 129.
    return TrFormat("%0:s is not the scheduler's settings file: its first line has %1:d values, the server reads "
                    "%2:d",
                    {path, static_cast<std::int64_t>(items.size()), static_cast<std::int64_t>(kLastValueRead + 1)});
}

// The problem with the settings file of a root that exists.
std::string SettingsFileProblem(const fs::path& root)
{
    const auto data = FindEntry(root, "Data");
    if (!data || !IsFolder(*data))
        return TrFormat("Missing folder: %0:s (it holds the scheduler's %1:s)", {(root / "Data").string() + "/", kSettingsFile});
    const auto file = FindEntry(*data, kSettingsFile);
    if (!file)
        return TrFormat("Missing file: %0:s", {(*data / kSettingsFile).string()});
    if (IsFolder(*file))
        return TrFormat("%0:s is a folder, not the scheduler's settings file", {file->string()});
    std::ifstream in(*file, std::ios::binary);
    if (!in)
        return TrFormat("Cannot read %0:s: %1:s", {file->string(), std::string(std::strerror(errno))});
    std::string line;
    // Only the first line is read and checked; the rest of the file plays no part here.
    std::getline(in, line);
    return FirstLineProblem(file->string(), line);
}

} // namespace

std::string InstallationRequiredText()
{
    return Tr("A correctly configured installation of Cadmora must exist on this computer");
}

std::vector<std::string> InstallationProblems(const std::string& rootFolder, bool givenOnCommandLine)
{
    const fs::path root(rootFolder);
    std::vector<std::string> lines;
    std::string problem;
    if (!IsFolder(root)) {
        std::error_code error;
        // A path that exists but is no folder and one that does not exist get different messages;
        // an error while checking counts as not existing.
        problem = fs::exists(root, error) ? Tr("That is not a folder.") : Tr("That folder does not exist.");
    } else {
        problem = SettingsFileProblem(root);
    }
    if (problem.empty())
        return lines;
    // The first line names the root tried; without -a it also says where that default came from
    // and how to name another.
    lines.push_back(givenOnCommandLine
                        ? TrFormat("Installation root tried: %0:s", {WithSlash(rootFolder)})
                        : TrFormat("Installation root tried: %0:s (the folder above the program's folder; "
                                   "-a ROOT names another)",
                                   {WithSlash(rootFolder)}));
    lines.push_back(problem);
    // The hints below need a folder to look into, so a root that is no folder ends with the two
    // lines above.
    if (!IsFolder(root))
        return lines;
    // A prefix is recognised by either drive_c or dosdevices; with only dosdevices there is no
    // drive_c to search and the second message is given.
    if (FindEntry(root, "drive_c") || FindEntry(root, "dosdevices")) {
        const auto driveC = FindEntry(root, "drive_c");
        const auto found = driveC ? FindSchedulerBelow(*driveC) : std::nullopt;
        if (found)
            lines.push_back(TrFormat("%0:s is a Wine prefix: pass the scheduler's folder instead: -a %1:s",
                                     {WithSlash(rootFolder), WithSlash(found->string())}));
        else
            lines.push_back(TrFormat("%0:s is a Wine prefix, and no folder in its drive_c/ holds Data/%1:s: pass "
                                     "the scheduler's folder (the one holding Data/)",
                                     {WithSlash(rootFolder), kSettingsFile}));
    } else if (FindEntry(root, kSettingsFile)) {
        // The root ends in "/", so lexically_normal keeps an empty last element: "/x/inst/Data/"
        // gives "/x/inst/Data" after the first parent_path and "/x/inst" after the second, shown
        // as "/x/inst/".
        lines.push_back(TrFormat("%0:s is the data folder: pass the folder above it: -a %1:s",
                                 {WithSlash(rootFolder), WithSlash(root.lexically_normal().parent_path().parent_path().string())}));
    }
    return lines;
}

std::string InstallationProblemText(const std::vector<std::string>& problems)
{
    std::string text = InstallationRequiredText() + "\n";
    // Each problem follows the main text on its own line, indented by two spaces.
    for (const std::string& line : problems)
        text += "  " + line + "\n";
    return text;
}

std::vector<std::string> InstallationWarnings(const std::string& rootFolder)
{
    std::vector<std::string> lines;
    // Without a drive map no scheduler folder can become a native path, so the folder checks are
    // skipped and this single line is returned.
    if (DriveMapFolder().empty()) {
        lines.push_back("**** " + TrFormat("No drive map: neither %0:s nor a folder above it holds dosdevices/, so "
                                           "names such as C:\\... name no file and file commands answer \"-1\" or "
                                           "\"0,0,0,0\"",
                                           {rootFolder}));
        return lines;
    }
    const auto settings = CurrentSchedulerSettings();
    const std::pair<std::string, std::string> folders[] = {
        {Tr("playlist folder (value 34)"), settings->PlaylistFolder},
        {Tr("playlist output folder (value 8)"), settings->PlaylistWriteFolder},
        {Tr("voice-track folder (value 47)"), settings->VoiceTrackFolder},
    };
    for (const auto& [what, folder] : folders) {
        const auto native = NativePathOf(folder);
        // A folder passes only when its drive-letter name maps to a native path that is an
        // existing folder.
        if (native && IsFolder(*native))
            continue;
        // The reason tells an unmapped drive apart from a mapped path that does not exist.
        const std::string where = native ? TrFormat("%0:s does not exist", {*native})
                                         : TrFormat("its drive is not in the drive map %0:s", {DriveMapFolder()});
        lines.push_back("**** " + TrFormat("The scheduler's %0:s %1:s names no folder: %2:s",
                                           {what, folder, where}));
    }
    return lines;
}

} // namespace zd
