#include "protocol/PlaylistTransfer.hpp"

#include "audio/FileOps.hpp"
#include "audio/TVRNFileStream.hpp"
#include "audio/playlists/PlaylistJournal.hpp"
#include "common/Error.hpp"
#include "common/FaultPoint.hpp"
#include "common/Numbers.hpp"
#include "common/Texts.hpp"
#include "common/Translate.hpp"
#include "net/Limits.hpp"
#include "protocol/DiskBudget.hpp"
#include "protocol/PlaylistLock.hpp"
#include "protocol/PlaylistMerge.hpp"
#include "protocol/TargetNames.hpp"
#include "server/TUser.hpp"

#include <algorithm>

namespace zd {
namespace {

void CopyBackup(const std::string& path, std::string_view content) noexcept
{
    const std::string backupPath = BackupPathOf(path);
    try {
        // An older backup is overwritten in place and cut where the copy
        // ends: cutting a file to nothing, or deleting it, would make the
        // file system flush or free it, which costs more than the merge.
        std::unique_ptr<TVRNFileStream> backup;
        try {
            backup = TVRNFileStream::Create(backupPath, kOpenWrite | kShareExclusive);
        } catch (const std::exception&) {
            backup = TVRNFileStream::Create(backupPath, kModeCreate);
        }
        backup->Write(content);
        backup->Truncate();
    } catch (const std::exception&) {
        // A backup that cannot be made does not stop the save.
    }
}

// The blocks a save changed, as ranges for its log line ("2, 5-7").
class ChangedBlocks {
public:
    void Note(int block)
    {
        if (!ranges_.empty() && block >= ranges_.back().first && block <= ranges_.back().second + 1) {
            ranges_.back().second = std::max(ranges_.back().second, block);
            return;
        }
        if (ranges_.size() < kMaxRanges)
            ranges_.emplace_back(block, block);
        else
            more_ = true;
    }

    std::string Text() const
    {
        if (ranges_.empty())
            return "-";
        std::string text;
        for (const auto& [first, last] : ranges_) {
            text += (text.empty() ? "" : ", ") + std::to_string(first);
            if (last > first)
                text += "-" + std::to_string(last);
        }
        return more_ ? text + " ..." : text;
    }

private:
    static constexpr std::size_t kMaxRanges = 64;
    std::vector<std::pair<int, int>> ranges_;
    bool more_ = false;
};

// One save body being handled: its reply text, the old content of the open
// playlist and the lines merged but not yet written to it.
//
// The old lines are read from the content as the merge goes; written back,
// they come from it too, in pieces. So a save holds its body, the old
// content and a piece of output, whichever way it ends. No one else reads
// the old content meanwhile: a session end leaves a save in progress to its
// thread (SaveStateGuard), and a save always ends with the playlist closed.
class BodySave {
public:
    BodySave(CommandHost& host, TUser& user, const std::string& folder, const PlaylistRetry& retry)
        : host_(host), user_(user), folder_(folder), retry_(retry) {}
    BodySave(const BodySave&) = delete;
    BodySave& operator=(const BodySave&) = delete;

    // A save left by an exception (an allocation failure) still ends written
    // back: the user's OldPlaylistLines are filled only when writing back, so
    // a playlist left open here would be cut to nothing by the session end.
    ~BodySave()
    {
        if (!user_.PlaylistStream)
            return;
        try {
            WriteBack("File restored");
        } catch (...) {
            ClosePlaylist(user_);
        }
    }

    std::string Run(std::string_view body)
    {
        bodySize_ = body.size();
        // Line by line: a body of line ends costs no list of its lines.
        ForEachPlaylistLine(PlaylistBodyText(body),
                            [this](std::string_view line) { return HandleLine(ClassifyBodyLine(line)); });
        Finish();
        return reply_;
    }

private:
    static constexpr std::size_t kFlushSize = 65536;

    // False when no further line is handled.
    bool HandleLine(const BodyLine& line)
    {
        if (line.kind == BodyLineKind::Header) {
            OpenHeader(line.rest);
            return true;
        }
        if (!user_.PlaylistStream || line.number < 0)
            return true;
        try {
            auto cursor = Cursor();
            DropRestOfBlock(cursor, line.number);
            while (!CopyOldLines(cursor, line.number, pending_, kFlushSize))
                Flush();
            if (line.kind == BodyLineKind::EndMarker) {
                Flush();
                user_.PlaylistStream->Truncate();
                ended_ = true;
                if (TextToIntDef0(line.rest) == user_.LinesWritten) {
                    CommitJournal(*user_.PlaylistStream);
                    reply_ = "OK";
                    host_.Log(TrFormat("User %0:s saved %1:s", {user_.Login, ClientText(name_)}));
                    // What changed, so the operator can see and undo what a
                    // client did: the playlist's format is the client's.
                    host_.Log(TrFormat("User %0:s changed blocks %1:s of %2:s",
                                       {user_.Login, changed_.Text(), ClientText(name_)}));
                } else {
                    reply_ = std::string(line.rest);
                    WriteBack("File restored");
                }
                return false;
            }
            WriteClientLine(cursor, line.rest, pending_);
            changed_.Note(line.number);
            if (pending_.size() >= kFlushSize)
                Flush();
        } catch (const std::exception& error) {
            reply_ = ErrorText(error);
            WriteBack(reply_);
            return false;
        }
        return true;
    }

    void OpenHeader(std::string_view name)
    {
        // A playlist left open by an earlier header of this body gets its old
        // content back before anything else is looked at, so that lines
        // meant for a later playlist can never land in it.
        if (user_.PlaylistOpen)
            WriteBack("File restored");
        else
            ClosePlaylist(user_);
        name_ = std::string(name);
        user_.OpenPlaylistPath = JoinFolderAndName(folder_, name_);
        if (!IsPlaylistFileName(name)) {
            reply_ = "1";
            LogInvalidName(host_, user_, name);
            return;
        }
        if (!FileExistsMarked(user_.OpenPlaylistPath)) {
            reply_ = "1";
            return;
        }
        if (!OpenPlaylistLocked(host_, user_, user_.OpenPlaylistPath,
                                kOpenReadWrite | kShareExclusive, retry_)) {
            reply_ = "0";
            return;
        }
        try {
            auto& stream = *user_.PlaylistStream;
            // A playlist beyond the largest a save may leave is not taken
            // into memory: the save fails and it stays as it is.
            if (static_cast<std::uint64_t>(stream.Size()) > limits::kMaxPlaylistSize)
                throw TooLargeError();
            // A journal left by a save that could not write its playlist back
            // holds what the playlist must be: this save builds on it.
            auto kept = ReadJournal(stream.NativePath());
            const bool fromJournal = kept.has_value();
            oldContent_ = kept ? std::move(*kept) : ReadWholeStream(stream);
            if (oldContent_.size() > limits::kMaxPlaylistSize)
                throw TooLargeError();
            // The journal, the backup and the new content at its largest must
            // leave the reserve free. The new content is never beyond the
            // largest playlist, nor beyond the old lines with CR LF (at most
            // twice the old content) and the client's lines (each shorter in
            // the playlist than in the body).
            const std::uint64_t old = oldContent_.size();
            const std::uint64_t largestNew = std::min<std::uint64_t>(limits::kMaxPlaylistSize, 2 * old + bodySize_ + 2);
            CheckFreeSpace(FreeBytesOf(stream.Handle()), old + (old > 100 ? old : 0) + largestNew);
            // No byte of the playlist changes before its previous content is
            // on the disk beside it; a journal that cannot be written stops
            // the save with the playlist untouched. It goes before the
            // backup, which may fail without stopping the save.
            WriteJournal(stream.NativePath(), oldContent_);
            if (fromJournal)
                host_.Log(RestoredLogLine(user_.OpenPlaylistPath));
            // The backup is taken from the content read under the lock, so it
            // is exactly what this save replaces.
            if (oldContent_.size() > 100)
                CopyBackup(user_.OpenPlaylistPath, oldContent_);
            auto cursor = Cursor();
            ResetMergeCursor(cursor);
            // The merged lines are written from the start over the old
            // content and the file is cut where they end. Cutting a file to
            // nothing first would make the file system flush it at close,
            // which costs more than the whole merge.
            stream.SetPosition(0);
        } catch (const std::exception& error) {
            reply_ = ErrorText(error);
            LogUpdateError(host_, user_, reply_);
            ClosePlaylist(user_);
            oldContent_.clear();
            return;
        }
        ended_ = false;
        changed_ = {};
        host_.Log(TrFormat("User %0:s opened %1:s", {user_.Login, ClientText(name_)}));
    }

    // Throws FileError ("EWriteError") when the playlist would grow beyond
    // the largest a save may leave; the save is then written back.
    void Flush()
    {
        if (!pending_.empty() && user_.PlaylistStream) {
            const auto position = static_cast<std::uint64_t>(user_.PlaylistStream->Position());
            if (position + pending_.size() > limits::kMaxPlaylistSize)
                throw TooLargeError();
            FaultPoint("playlist-write");
            user_.PlaylistStream->Write(pending_);
        }
        pending_.clear();
    }

    static FileError TooLargeError()
    {
        return FileError("EWriteError", "File too large: a playlist holds at most "
                                            + std::to_string(limits::kMaxPlaylistSize) + " bytes");
    }

    void Finish()
    {
        if (!user_.PlaylistStream)
            return;
        if (ended_) {
            ClosePlaylist(user_);
            return;
        }
        // The body ended without its end marker: the playlist would hold only
        // what was merged so far, so its previous content is written back.
        WriteBack("File restored");
    }

    MergeCursor Cursor() noexcept
    {
        return {oldContent_, oldOffset_, user_.OldLineIndex, user_.BlockCount, user_.LastBlock, user_.LinesWritten};
    }

    // Writes the open playlist's old content back (RestorePlaylist).
    void WriteBack(const std::string& message)
    {
        pending_.clear();
        RestorePlaylist(host_, user_, message, oldContent_);
        oldContent_.clear();
    }

    CommandHost& host_;
    TUser& user_;
    const std::string& folder_;
    const PlaylistRetry& retry_;
    std::string reply_ = "Size=0";
    std::string name_;
    std::string pending_;
    std::string oldContent_;
    std::size_t oldOffset_ = 0;
    std::uint64_t bodySize_ = 0;
    ChangedBlocks changed_;
    bool ended_ = false;
};

} // namespace

std::string SavePlaylistBody(CommandHost& host, TUser& user, const std::string& playlistFolder,
                             std::string_view body, const PlaylistRetry& retry)
{
    SaveStateGuard guard(user);
    BodySave save(host, user, playlistFolder, retry);
    return save.Run(body);
}

} // namespace zd
