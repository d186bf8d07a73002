// zdlibrary: builds the scheduler's library databases (one per category in
// the data folder) from the audio files under the given folders.

#include "audio/NativePath.hpp"
#include "common/Translate.hpp"
#include "core/Version.hpp"
#include "scheduler/LibraryBuilder.hpp"
#include "server/Folders.hpp"
#include "server/InstallationCheck.hpp"

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// Number of cells in the progress bar.
constexpr int kBarWidth = 30;
constexpr const char* kHelpHint = "(zdlibrary --help shows the options)\n";

void Usage(std::ostream& out)
{
    // Prints the full help text, used for --help.
    out << "usage: zdlibrary --data DATAFOLDER [--category NAME] FOLDER...\n"
           "Reads every audio file under the folders and writes one library database per\n"
           "category into DATAFOLDER (the category is the file's \"Category\" tag field, else\n"
           "NAME, else the name of the folder given), and adds the categories that\n"
           "\"Categories.dat\" lacks. Files are named in the records by the drive map\n"
           "(dosdevices/) of the installation that holds DATAFOLDER; files that are not\n"
           "audio, lie outside the drive map or have no readable length are skipped and\n"
           "named with the reason.\n"
           "Exit codes: 0 when at least one file went into a database; 1 when DATAFOLDER\n"
           "is not the data folder of a scheduler installation, a FOLDER does not exist,\n"
           "no file was read or a database cannot be written; 2 for a bad command line.\n";
}

// "  120/1000 [###-----] 12%" on one line, redrawn.
void ShowProgress(std::size_t done, std::size_t total)
{
    // With no files counted the bar is drawn full at 100% instead of dividing by zero. For 120 of
    // 1000 files, 120*30/1000 gives 3 filled cells and 12%.
    const std::size_t filled = total == 0 ? kBarWidth : done * kBarWidth / total;
    std::cerr << '\r' << "  " << done << '/' << total << " [" << std::string(filled, '#')
              << std::string(kBarWidth - filled, '-') << "] " << (total == 0 ? 100 : done * 100 / total) << '%';
    // The newline comes only at the last file, so earlier calls keep redrawing the same line.
    if (done == total)
        std::cerr << '\n';
    std::cerr.flush();
}

void PrintSummary(const zd::LibraryBuildSummary& summary)
{
    // TrPlural picks the singular or plural text by the count given.
    std::cout << zd::TrPlural("%0:d file", "%0:d files", summary.Files) << " in "
              << zd::TrPlural("%0:d category", "%0:d categories", summary.Categories.size()) << ", "
              << zd::TrPlural("%0:d skipped", "%0:d skipped", summary.Skipped.size()) << "\n";
    for (const auto& [name, count] : summary.Categories)
        std::cout << "  " << name << ".dat: " << zd::TrPlural("%0:d file", "%0:d files", count) << "\n";
    for (const auto& name : summary.AddedCategories)
        std::cout << "  added to Categories.dat: " << name << "\n";
    for (const auto& [path, reason] : summary.Skipped)
        std::cout << "  skipped " << path << ": " << reason << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    zd::LibraryBuildOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A repeated --data or --category replaces the earlier value.
        if ((arg == "--data" || arg == "--category") && i + 1 < argc) {
            (arg == "--data" ? options.DataFolder : options.Category) = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            Usage(std::cout);
            return 0;
        } else if (arg == "--version") {
            std::cout << "zdlibrary " << zd::ProgramVersion() << "\n";
            return 0;
        } else if (arg == "--data" || arg == "--category") {
            std::cerr << "zdlibrary: " << arg << " needs a value\n" << kHelpHint;
            return 2;
        } else if (arg.starts_with("--")) {
            std::cerr << "zdlibrary: unknown option " << arg << "\n" << kHelpHint;
            return 2;
        } else {
            options.Folders.emplace_back(arg);
        }
    }
    // The message names whichever of the two is missing, or both.
    if (options.DataFolder.empty() || options.Folders.empty()) {
        std::cerr << "zdlibrary: missing "
                  << (options.DataFolder.empty() && options.Folders.empty() ? "--data DATAFOLDER and a FOLDER to read"
                      : options.DataFolder.empty()                           ? "--data DATAFOLDER"
                                                                             : "a FOLDER to read")
                  << "\n" << kHelpHint;
        return 2;
    }
    // DATAFOLDER is the installation's "Data/": the installation the server
    // would run is the folder above it, checked as the server checks it.
    std::error_code ignored;
    // lexically_normal keeps a trailing separator: "/srv/zd/Data/" has no filename, so the parent
    // of its parent_path, "/srv/zd", gives root "/srv/zd/".
    const std::filesystem::path data = std::filesystem::absolute(options.DataFolder, ignored).lexically_normal();
    const std::string root = (data.has_filename() ? data : data.parent_path()).parent_path().string() + "/";
    // The existence check comes after root is derived; errors from absolute and is_directory are
    // not reported.
    if (!std::filesystem::is_directory(data, ignored)) {
        std::cerr << "zdlibrary: the data folder " << options.DataFolder << " does not exist\n";
        return 1;
    }
    // The same trailing-separator handling gives the folder's own name, for example "Data".
    const std::string name = (data.has_filename() ? data : data.parent_path()).filename().string();
    const auto problems = zd::InstallationProblems(root, true);
    // The folder name is compared with case folded, so "data" or "DATA" is accepted as well.
    if (!problems.empty() || zd::FoldCase(name) != zd::FoldCase("Data")) {
        std::cerr << "zdlibrary: --data " << options.DataFolder
                  << " is not the data folder of an installation (ROOT/Data/, which holds VRNCadmora.dat)\n";
        if (!problems.empty())
            std::cerr << "zdlibrary: " << zd::InstallationProblemText(problems);
        return 1;
    }
    try {
        const bool terminal = ::isatty(STDERR_FILENO) != 0;
        // The bar is drawn only when stderr is a terminal; otherwise no progress callback is
        // given.
        const auto summary = zd::BuildLibrary(options, terminal ? ShowProgress : nullptr);
        PrintSummary(summary);
        // The summary is printed even when no file was read, and that case still exits with 1.
        if (summary.Files == 0) {
            std::cerr << "zdlibrary: no audio file was read from the folders given; no database was written\n";
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "zdlibrary: " << error.what() << "\n";
        return 1;
    }
}
