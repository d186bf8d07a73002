#include "protocol/Upload.hpp"

#include "audio/FileDuration.hpp"
#include "audio/FileIdentity.hpp"
#include "audio/FileOps.hpp"
#include "audio/KeyedLock.hpp"
#include "audio/NativePath.hpp"
#include "audio/RetryOpen.hpp"
#include "audio/TVRNFileStream.hpp"
#include "audio/TempFiles.hpp"
#include "audio/playlists/PlaylistJournal.hpp"
#include "common/Error.hpp"
#include "common/MarkedText.hpp"
#include "common/Numbers.hpp"
#include "common/Texts.hpp"
#include "common/Translate.hpp"
#include "net/Connection.hpp"
#include "net/Limits.hpp"
#include "net/ReadTimeoutScope.hpp"
#include "protocol/DiskBudget.hpp"
#include "protocol/TargetNames.hpp"
#include "scheduler/SchedulerSettings.hpp"
#include "server/MainForm.hpp"
#include "server/TContextData.hpp"
#include "server/TUser.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace zd {
namespace {

void WriteLineIgnoringErrors(Connection& connection, std::string_view line) noexcept
{
    try {
        connection.WriteLine(line);
    } catch (...) {
    }
}

struct Transfer {
    std::string result;
    std::int64_t written = 0;
};

// Reads and discards what is left of the announced bytes, so the next
// command line is read where the client's next command starts.
void Drain(Connection& connection, std::int64_t left, std::span<std::byte> buffer) noexcept
{
    try {
        while (left > 0) {
            const auto want = static_cast<std::size_t>(
                std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size())));
            const auto got = connection.ReadSome(buffer.first(want));
            if (got == 0)
                return;
            left -= static_cast<std::int64_t>(got);
        }
    } catch (...) {
    }
}

// Receives `count` bytes and writes them to the file as they arrive.
Transfer StreamToFile(Connection& connection, FileReplacement& file, std::int64_t count)
{
    Transfer transfer;
    std::vector<std::byte> buffer(limits::kUploadChunk);
    std::int64_t received = 0;
    while (received < count) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(count - received, static_cast<std::int64_t>(buffer.size())));
        std::size_t got = 0;
        try {
            got = connection.ReadSome(std::span(buffer).first(want));
        } catch (const std::exception& error) {
            transfer.result = ErrorText(error);
            return transfer;
        }
        if (got == 0) {
            transfer.result = "0";
            return transfer;
        }
        received += static_cast<std::int64_t>(got);
        try {
            file.Write(buffer.data(), got);
        } catch (const std::exception& error) {
            transfer.result = ErrorText(error);
            transfer.written = -1;
            Drain(connection, count - received, buffer);
            return transfer;
        }
        transfer.written += static_cast<std::int64_t>(got);
    }
    transfer.result = "OK";
    return transfer;
}

// The targets of the uploads running now. A second upload to the same
// target would write the first one's temporary file, so it is refused while
// the first runs. The name is what is claimed, not the file: the upload's
// rename gives the target a new file while the claim still stands.
KeyedLock<std::string>::Hold ClaimTarget(const std::string& target)
{
    static KeyedLock<std::string> targets;
    const auto native = NativePathOf(target);
    return targets.TryAcquire(NameIdentityOf(native.value_or(target)));
}

// The upload's own checks before a byte is written: its size and the room
// it leaves on the disk. The write error's text when refused, else "".
std::string RefusalOf(std::string_view folder, std::int64_t count)
{
    try {
        if (count > limits::kMaxUploadSize)
            throw FileError("EWriteError", "File too large: an upload holds at most "
                                               + std::to_string(limits::kMaxUploadSize) + " bytes");
        CheckFreeSpace(FreeBytesAt(folder), static_cast<std::uint64_t>(count));
    } catch (const FileError& error) {
        return ErrorText(error);
    }
    return {};
}

// The refusal of a voice track longer than the user may upload, measured on
// the received file by the server's own readers under the target's name;
// "" when it may stay.
std::string LengthRefusal(const std::string& temporary, const std::string& target, std::int64_t maxLengthMs)
{
    if (maxLengthMs <= 0)
        return {};
    std::int32_t lengthMs = -1;
    try {
        TVRNFileStream file(temporary, kOpenRead | kShareDenyWrite);
        lengthMs = GetFileDuration(target, &file);
    } catch (const std::exception&) {
        lengthMs = -1;
    }
    const std::string limit = std::to_string((maxLengthMs - 1000) / 1000) + " s";
    if (lengthMs <= 0)
        return "Voice track of unknown length: the limit is " + limit;
    if (lengthMs <= maxLengthMs)
        return {};
    return "Voice track too long: " + std::to_string(lengthMs / 1000) + "." + std::to_string(lengthMs % 1000 / 100)
        + " s, the limit is " + limit;
}

void LogFailure(CommandHost& host, const TUser& user, const std::string& target,
                std::int64_t count, std::int64_t written, const std::string& result)
{
    host.Log(TrFormat("User %0:s attempt to save %1:s failed.", {user.Login, ClientText(target)})
             + Format("%0:d/%1:d", {count, written}) + "\r\n     " + ClientText(result));
}

} // namespace

std::string UploadTargetPath(std::string_view folder, std::string_view name)
{
    return JoinFolderAndName(folder, name);
}

std::int64_t VoiceTrackLimitMs(bool limitOn, int limitSeconds) noexcept
{
    return limitOn && limitSeconds > 0 ? (std::int64_t{limitSeconds} + 1) * 1000 : 0;
}

void ReceiveUpload(CommandHost& host, Connection& connection, const TUser& user,
                   std::string_view folder, std::string_view name, std::int64_t maxLengthMs)
{
    ReadTimeoutScope timeout(connection, limits::kUploadTimeout);
    const std::string target = UploadTargetPath(folder, name);
    const std::string temporary = TempPathOf(target);

    const auto countLine = connection.ReadLine();
    const std::int64_t count = countLine ? TextToIntDef0(*countLine) : 0;
    if (count <= 0)
        return;
    // A name like a temporary file would be removed at the next start, one
    // like a playlist's journal would be written over that playlist there.
    if (!IsPlainFileName(name) || IsTempName(name) || IsJournalName(name)) {
        const std::string result = "Invalid file name";
        WriteLineIgnoringErrors(connection, result);
        LogFailure(host, user, target, -1, 0, result);
        return;
    }
    if (const std::string refusal = RefusalOf(folder, count); !refusal.empty()) {
        WriteLineIgnoringErrors(connection, refusal);
        LogFailure(host, user, target, count, 0, refusal);
        return;
    }
    const auto claim = ClaimTarget(target);
    if (!claim) {
        const std::string result = kFileInUseText;
        WriteLineIgnoringErrors(connection, result);
        LogFailure(host, user, target, -1, 0, result);
        return;
    }

    // The bytes go to a temporary file beside the target, which replaces
    // the target only once every byte is on the disk: a failure or a crash
    // at any point leaves the previous file as it was.
    Transfer transfer;
    std::int64_t logged = count;
    if (auto file = BeginReplacementRetry(target, kUploadCreateAttempts)) {
        WriteLineIgnoringErrors(connection, "OK");
        transfer = StreamToFile(connection, *file, count);
        if (transfer.result == "OK")
            if (std::string refusal = LengthRefusal(temporary, target, maxLengthMs); !refusal.empty())
                transfer.result = std::move(refusal);
        if (transfer.result == "OK" && !MayReplace(file->TargetPath()))
            transfer.result = "Cannot rename file \"" + temporary + "\" to \"" + target + "\"";
        else if (transfer.result == "OK") {
            try {
                file->Commit();
            } catch (const std::exception& error) {
                transfer.result = ErrorText(error);
            }
        }
        // A failed upload's bytes go before the client hears of it, giving
        // the space of a full disk back at once.
        file.reset();
    } else {
        transfer.result = LastFileError();
        logged = -1;
    }
    WriteLineIgnoringErrors(connection, transfer.result);
    host.CountReceived(CommandHost::Received::Upload, transfer.result == "OK",
                       static_cast<std::uint64_t>(std::max<std::int64_t>(transfer.written, 0)));

    if (transfer.result == "OK") {
        host.Log(TrFormat("User %0:s saved %1:s", {user.Login, ClientText(name)}));
        return;
    }
    LogFailure(host, user, target, logged, transfer.written, transfer.result);
}

void HandleWriteVoiceTrack(Session& session, std::string_view name)
{
    if (!session.context.User)
        return;
    FormCommandHost host(session.form);
    const TUser& user = *session.context.User;
    // What the operator set for this account is enforced here too, not
    // only by the client's recorder.
    const std::int64_t maxLengthMs = session.form.RunOnMainThread(
        [&] { return VoiceTrackLimitMs(user.LimitVT != 0, session.form.Page().VTLimit()); });
    ReceiveUpload(host, session.connection, user, VoiceTrackFolder(), name, maxLengthMs);
}

void HandleWritePlaylistFile(Session& session, std::string_view name)
{
    if (!session.context.User)
        return;
    FormCommandHost host(session.form);
    ReceiveUpload(host, session.connection, *session.context.User, PlaylistWriteFolder(), name);
}

} // namespace zd
