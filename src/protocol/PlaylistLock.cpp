#include "protocol/PlaylistTransfer.hpp"

#include "audio/KeyedLock.hpp"
#include "audio/TVRNFileStream.hpp"
#include "audio/playlists/PlaylistJournal.hpp"
#include "common/Error.hpp"
#include "common/FaultPoint.hpp"
#include "common/Texts.hpp"
#include "common/Translate.hpp"
#include "protocol/PlaylistLock.hpp"
#include "protocol/PlaylistMerge.hpp"
#include "protocol/TargetNames.hpp"
#include "server/TUser.hpp"

#include <optional>
#include <thread>

namespace zd {
namespace {

// The accounts whose save state a connection thread works on now. The
// state (the open playlist and its old lines) belongs to the account, so the
// account is the key; the playlist file itself is kept from other users and
// the scheduler by its no-sharing lock.
KeyedLock<const TUser*>& SaveStates()
{
    static KeyedLock<const TUser*> states;
    return states;
}

// Bytes written back per write: the old content is never joined whole.
constexpr std::size_t kWriteBackPiece = 65536;

// Writes each line followed by CR LF, in pieces. Throws FileError.
class LineWriter {
public:
    explicit LineWriter(TVRNFileStream& stream) : stream_(stream) {}
    void Add(std::string_view line)
    {
        piece_.append(line);
        piece_.append("\r\n");
        if (piece_.size() >= kWriteBackPiece)
            Flush();
    }
    void Flush()
    {
        if (!piece_.empty())
            stream_.Write(piece_);
        piece_.clear();
    }

private:
    TVRNFileStream& stream_;
    std::string piece_;
};

// The restore itself, on the calling thread; returns the message to log.
// What is written back: the user's OldPlaylistLines each with CR LF, or
// `oldText` as it is.
std::string WriteBackOldLines(TUser& user, std::string message,
                              std::optional<std::string_view> oldText = std::nullopt) noexcept
{
    if (user.PlaylistStream && user.PlaylistStream->HasHandle()) {
        try {
            auto& stream = *user.PlaylistStream;
            FaultPoint("write-back");
            stream.SetPosition(0);
            if (oldText) {
                // The content as it was, byte for byte: a failed save
                // changes nothing, not even the line ends.
                for (std::size_t at = 0; at < oldText->size(); at += kWriteBackPiece)
                    stream.Write(oldText->substr(at, kWriteBackPiece));
            } else {
                LineWriter writer(stream);
                for (const auto& line : user.OldPlaylistLines)
                    writer.Add(line);
                writer.Flush();
            }
            stream.Truncate();
            // The old content is back on the disk: the journal may go.
            CommitJournal(stream);
        } catch (const std::exception&) {
            message = "Restore attempt failed";
        }
    } else {
        message.clear();
    }
    ClosePlaylist(user);
    return message;
}

} // namespace

void LogUpdateError(CommandHost& host, const TUser& user, const std::string& message) noexcept
{
    if (message.empty())
        return;
    try {
        host.Log("**** " + TrFormat("User %0:s error updating PLG", {user.Login}) + ". " + ClientText(message));
    } catch (...) {
    }
}

SaveStateGuard::SaveStateGuard(TUser& user) : hold_(SaveStates().Acquire(&user)) {}

void ClosePlaylist(TUser& user) noexcept
{
    user.PlaylistOpen = false;
    if (user.PlaylistStream)
        user.PlaylistStream->Close();
    user.PlaylistStream.reset();
    user.OldPlaylistLines.clear();
    user.OldPlaylistLines.shrink_to_fit();
}

// Reads the whole file from its start. Throws FileError.
std::string ReadWholeStream(TVRNFileStream& stream)
{
    stream.SetPosition(0);
    std::string content;
    const auto size = stream.Size();
    if (size > 0)
        content.reserve(static_cast<std::size_t>(size));
    char chunk[65536];
    while (const auto got = stream.Read(chunk, sizeof chunk))
        content.append(chunk, got);
    return content;
}

// A name that is not a plain file name is refused without touching a file;
// the refusal is logged like a playlist that cannot be opened.
void LogInvalidName(CommandHost& host, const TUser& user, std::string_view name) noexcept
{
    try {
        host.Log(TrFormat("User %0:s attempt to modifiy %1:s failed.", {user.Login, ClientText(name)})
                 + "\r\n     Invalid file name");
    } catch (...) {
    }
}

bool OpenPlaylistLocked(CommandHost& host, TUser& user, const std::string& path,
                        std::uint16_t mode, const PlaylistRetry& retry)
{
    std::string lastError;
    for (int attempt = 1; attempt <= retry.attempts; ++attempt) {
        try {
            user.PlaylistStream = TVRNFileStream::Create(path, mode);
            user.PlaylistOpen = true;
            return true;
        } catch (const std::exception& error) {
            lastError = ErrorText(error);
        }
        if (attempt < retry.attempts)
            std::this_thread::sleep_for(retry.pause);
    }
    host.Log(TrFormat("User %0:s attempt to modifiy %1:s failed.",
                      {user.Login, ClientText(FileNamePart(path))})
             + "\r\n     " + ClientText(lastError));
    return false;
}

void RestorePlaylist(CommandHost& host, TUser& user, std::string message)
{
    std::string logged;
    host.RunOnMainThread([&] { logged = WriteBackOldLines(user, message); });
    LogUpdateError(host, user, logged);
}

void RestorePlaylist(CommandHost& host, TUser& user, std::string message, std::string_view oldContent)
{
    std::string logged;
    host.RunOnMainThread([&] { logged = WriteBackOldLines(user, message, oldContent); });
    LogUpdateError(host, user, logged);
}

std::optional<std::string> RestorePlaylistAtSessionEnd(CommandHost& host, TUser& user)
{
    std::optional<std::string> logged;
    host.RunOnMainThread([&] {
        // A state busy on a connection thread is left to that thread, which
        // always ends its save saved or written back.
        const auto hold = SaveStates().TryAcquire(&user);
        if (!hold || !user.PlaylistStream)
            return;
        auto message = WriteBackOldLines(user, "File restored");
        if (!message.empty())
            logged = std::move(message);
    });
    return logged;
}

std::optional<std::string> RestorePlaylistAtSessionEnd(MainForm& form, TUser& user)
{
    FormCommandHost host(form);
    return RestorePlaylistAtSessionEnd(host, user);
}

} // namespace zd
