/*
 * Keeps, removes and replays the journals that guard in-place playlist saves. WriteJournal stores
 * the old content through a FileReplacement, and CommitJournal syncs the new content before
 * removing the journal. At start-up, RestoreJournals writes each remaining journal back over its
 * playlist through RestoreOne and the same CommitJournal, collecting a reason for each failure.
 */
#include "audio/playlists/PlaylistJournal.hpp"

#include "audio/NativePath.hpp"
#include "audio/RetryOpen.hpp"
#include "audio/TVRNFileStream.hpp"
#include "audio/TempFiles.hpp"
#include "common/Error.hpp"
#include "common/FaultPoint.hpp"
#include "common/Texts.hpp"
#include "common/Translate.hpp"
#include "lib/posix/FileReplacement.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace zd {
namespace {

bool EndsWithIgnoringCase(std::string_view name, std::string_view suffix) noexcept
{
    return name.size() > suffix.size() && SameAsciiIgnoringCase(name.substr(name.size() - suffix.size()), suffix);
}

// Removes the file and syncs its folder; false when it could not be removed.
bool RemoveSynced(const std::string& path) noexcept
{
    // A journal that is already gone counts as removed, so a commit repeated after a crash still
    // succeeds.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return false;
    SyncFolderOf(path);
    return true;
}

std::string ReadAll(TVRNFileStream& file)
{
    std::string content;
    content.resize(static_cast<std::size_t>(file.Size()));
    file.SetPosition(0);
    // The buffer is cut to what one Read returned, so a file that shrank since Size() gives
    // shorter content rather than trailing zeros.
    content.resize(file.Read(content.data(), content.size()));
    return content;
}

// Writes the journal's content over the playlist; "" when done, the reason
// otherwise.
std::string RestoreOne(const std::string& playlist, int attempts)
{
    try {
        const auto content = ReadJournal(playlist);
        if (!content)
            return {};
        auto target = OpenFileStreamRetry(playlist, attempts, kOpenReadWrite | kShareExclusive);
        // When the retries run out while another handle holds the playlist, the journal stays for
        // the next start.
        if (!target)
            return LastFileError();
        target->Write(*content);
        // Cuts off any older, longer content that lies past what was just written.
        target->Truncate();
        CommitJournal(*target);
        return {};
    } catch (const std::exception& error) {
        return ErrorText(error);
    }
}

} // namespace

std::string JournalPathOf(std::string_view playlist)
{
    return std::string(playlist) + std::string(kJournalSuffix);
}

bool IsJournalName(std::string_view name) noexcept
{
    return EndsWithIgnoringCase(name, kJournalSuffix);
}

void WriteJournal(std::string_view playlist, std::string_view content)
{
    FileReplacement journal(JournalPathOf(playlist), FilePermissions::LikeTarget, kTempSuffix);
    journal.Write(content);
    // A stop here leaves only the ".zdjournal.zdpart" file, which RestoreJournals removes without
    // touching the playlist.
    FaultPoint("journal-incomplete");
    journal.Commit();
}

std::optional<std::string> ReadJournal(std::string_view playlist)
{
    const std::string journal = JournalPathOf(playlist);
    if (::access(journal.c_str(), F_OK) != 0)
        return std::nullopt;
    TVRNFileStream saved(journal, kOpenRead | kShareDenyWrite);
    return ReadAll(saved);
}

void CommitJournal(TVRNFileStream& playlist)
{
    playlist.Flush();
    FaultPoint("playlist-synced");
    // The journal is named from the stream's native path, so it is the one kept for this very
    // file.
    const std::string journal = JournalPathOf(playlist.NativePath());
    if (!RemoveSynced(journal))
        throw FileError("EWriteError", "Cannot delete file \"" + journal + "\". " + std::strerror(errno));
}

std::string RestoredLogLine(std::string_view playlistName)
{
    return TrFormat("Restored %0:s as it was before an unfinished save", {ClientText(playlistName)});
}

std::vector<JournalRestore> RestoreJournals(std::string_view folder, int attempts)
{
    std::vector<JournalRestore> restored;
    const auto native = NativePathOf(folder);
    if (!native)
        return restored;
    const std::string incomplete = std::string(kJournalSuffix) + std::string(kTempSuffix);
    std::vector<std::string> journals;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(*native, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code typeError;
        if (!entry->is_regular_file(typeError))
            continue;
        const std::string path = entry->path().string();
        const std::string name = entry->path().filename().string();
        // Incomplete journals are removed during the scan; their names end in ".zdpart" and so
        // never match the journal suffix.
        if (EndsWithIgnoringCase(name, incomplete))
            RemoveSynced(path); // the playlist was never touched
        else if (IsJournalName(name))
            journals.push_back(path);
    }
    std::sort(journals.begin(), journals.end());
    for (const auto& journal : journals) {
        // Cutting by the suffix's length keeps the playlist's own case: "/d/A.plg.ZDJOURNAL" gives
        // "/d/A.plg".
        const std::string playlist = journal.substr(0, journal.size() - kJournalSuffix.size());
        restored.push_back({playlist, RestoreOne(playlist, attempts)});
    }
    return restored;
}

} // namespace zd
