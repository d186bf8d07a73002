/*
 * Reads and writes the scheduler's shared files. It lists the playlist files, reads category names
 * from the data folder, checks whether the scheduler holds the connected-users file, and rewrites
 * that file with the connected users. PublishConnectedUsers encodes the entries with
 * ConnectedUsersFileBytes once, before its retry loop, so every attempt writes the same bytes. The
 * readers turn a failure into an empty list or false instead of passing on an exception.
 */
#include "scheduler/SharedFiles.hpp"

#include "audio/FileOps.hpp"
#include "audio/NativePath.hpp"
#include "audio/RetryOpen.hpp"
#include "audio/TempFiles.hpp"
#include "audio/TVRNFileStream.hpp"
#include "audio/TextFileReader.hpp"
#include "common/Error.hpp"
#include "common/MarkedText.hpp"
#include "lib/posix/FileReplacement.hpp"
#include "scheduler/SchedulerSettings.hpp"

#include <chrono>
#include <filesystem>
#include <thread>

namespace zd {
namespace {

constexpr int kEditingProbeAttempts = 3;   // 500 ms apart (the opener's pause)
constexpr int kPublishAttempts = 3;
constexpr std::chrono::milliseconds kPublishPause{250};

bool EndsWithPlg(const std::string& name)
{
    // The size check keeps a bare ".plg" (exactly 4 characters) out of the list, since it has no
    // name before the extension.
    return name.size() > 4 && ExtensionLower(name) == ".plg";
}

} // namespace

std::vector<std::string> ListPlaylists()
{
    std::vector<std::string> names;
    const auto folder = NativePathOf(PlaylistFolder());
    if (!folder)
        return names;
    std::error_code error;
    // An error ends the scan quietly: the names found before the failing entry are still returned.
    std::filesystem::directory_iterator it(*folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        // If the type check fails, is_regular_file gives false, so that entry is skipped and the
        // scan goes on.
        if (name.empty() || name.front() == '.' || !it->is_regular_file(typeError))
            continue;
        if (EndsWithPlg(name))
            names.push_back(name);
    }
    return names;
}

std::optional<std::string> CategoryNameOfLine(std::string_view line)
{
    if (!line.empty() && line.front() == '"') {
        // For the line "Rock, Pop",12 the search finds the closing quote at index 10, and the name
        // is the first 11 characters, quotes included; the comma inside the quotes is ignored.
        const auto close = line.find("\",", 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        return std::string(line.substr(0, close + 1));
    }
    const auto comma = line.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    return std::string(line.substr(0, comma));
}

std::vector<std::string> ReadCategoryNames(bool spots)
{
    std::vector<std::string> names;
    try {
        TextFileReader file;
        file.Open(DataFolder() + (spots ? "Spots.dat" : "Categories.dat"));
        std::string line;
        while (file.ReadLine(line)) {
            if (auto name = CategoryNameOfLine(line))
                names.push_back(std::move(*name));
        }
    } catch (const std::exception&) {
        // A failure partway through drops what was already read, so callers get the whole file or
        // nothing.
        names.clear();
    }
    return names;
}

std::string ConnectedUsersFilePath()
{
    return PlaylistFolder() + "VTUsers.log";
}

bool IsSchedulerEditing() noexcept
{
    try {
        const std::string path = ConnectedUsersFilePath();
        if (!FileExistsMarked(path))
            return false;
        // A null stream means every exclusive open was refused, which counts as the scheduler
        // holding the file; a missing file counts as not editing.
        return OpenFileStreamRetry(path, kEditingProbeAttempts, kOpenRead | kShareExclusive) == nullptr;
    } catch (...) {
        return false;
    }
}

std::string ConnectedUsersFileBytes(const std::vector<std::string>& entries)
{
    std::u16string text;
    for (const auto& entry : entries) {
        text += MarkedToWide(entry);
        text += u"\r\n";
    }
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + text.size() * 2);
    // Each UTF-16 code unit is written low byte first after the byte-order mark; for example
    // 0x00E9 becomes E9 00.
    for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

void PublishConnectedUsers(const std::vector<std::string>& entries) noexcept
{
    try {
        const std::string path = ConnectedUsersFilePath();
        if (!FileExistsMarked(path))
            return;
        const auto native = NativePathOf(path);
        if (!native)
            return;
        const std::string bytes = ConnectedUsersFileBytes(entries);
        // Replaced as a whole (a kill never leaves it half written), and
        // never while the scheduler holds it: there a write is refused.
        for (int attempt = 1; attempt <= kPublishAttempts; ++attempt) {
            try {
                // A file held elsewhere counts as a failed attempt, so it is retried after the
                // pause like any other error.
                if (HeldByOthers(*native))
                    throw FileError(kFileInUseText);
                ReplaceFileContent(*native, bytes, FilePermissions::LikeTarget, kTempSuffix);
                return;
            } catch (const std::exception&) {
                // There is no pause after the last attempt: the loop ends and the file stays as it
                // was.
                if (attempt < kPublishAttempts)
                    std::this_thread::sleep_for(kPublishPause);
            }
        }
    } catch (...) {
        // the file is simply left as it was
    }
}

} // namespace zd
