#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zd {

class TVRNFileStream;

// A playlist is saved in place, while it is held open without sharing, so a
// save first keeps the playlist's previous content in a journal beside it:
// the playlist's name with ".zdjournal" appended (never a ".plg" name, so
// no client command reaches it, and no file the scheduler reads). The
// journal is written under a temporary name (".zdpart" appended), synced
// and renamed into place, so only a complete journal is ever found; it goes
// only once the new content is complete and synced. A journal found at
// start-up means a save did not end: the playlist gets the journal's
// content back.
//
// Paths here are the native paths of the files as opened (the playlist
// stream's NativePath()), so the journal names the very file it belongs to.

inline constexpr std::string_view kJournalSuffix = ".zdjournal";

// The journal's path of a playlist. Never throws apart from allocation.
std::string JournalPathOf(std::string_view playlist);

// True when a file name has the journal suffix (any letter case). noexcept.
bool IsJournalName(std::string_view name) noexcept;

// Keeps `content` as the journal of the playlist (a native path): written
// to the temporary name, synced, renamed into place and the folder synced
// (FileReplacement). Replaces an older journal. Throws FileError (the write error: a full disk gives "No space
// left on device") and then leaves no file of its own behind.
void WriteJournal(std::string_view playlist, std::string_view content);

// The content kept in the playlist's journal, when it has one: a journal
// that outlived its save (one whose write-back failed, or that start-up
// could not restore) holds what the playlist must be. Throws FileError when
// it is there but cannot be read.
std::optional<std::string> ReadJournal(std::string_view playlist);

// Syncs the open playlist (its new content complete and cut to length), then
// removes its journal and syncs the folder, so the removal cannot reach the
// disk before the content does. Throws FileError when the playlist cannot be
// synced (the journal then stays).
void CommitJournal(TVRNFileStream& playlist);

// One playlist that had a journal at start-up.
struct JournalRestore {
    std::string playlist; // native path
    std::string error;    // "" when restored; the reason otherwise
};

// How often start-up tries to lock a playlist that another holds (the
// scheduler saving it), 500 ms apart, before leaving its journal to the
// next start.
inline constexpr int kRestoreAttempts = 8;

// Restores every playlist of the folder (native or Windows form) that has a
// journal: the journal's content is written over the playlist in place,
// under a lock that shares nothing (up to `attempts` tries), cut to length
// and synced, and the journal removed. A playlist
// that cannot be restored keeps its journal for the next start. Temporary
// journals (incomplete: their playlist was not yet touched) are removed.
// Never throws apart from allocation.
std::vector<JournalRestore> RestoreJournals(std::string_view folder, int attempts = kRestoreAttempts);

// The log line of a playlist given its journal's content back (the name as
// shown, made safe for the log). Never throws apart from allocation.
std::string RestoredLogLine(std::string_view playlistName);

} // namespace zd
