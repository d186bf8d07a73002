/*
 * Wraps the stream, text-file and replacement openers in retry loops that turn every exception
 * into a false or null result. Retry calls the opener up to the given number of times, 500 ms
 * apart. It stores each failure's text in a thread-local string that LastFileError returns, so the
 * last attempt's reason is what remains. OpenFileStreamRetry first makes a missing file empty when
 * the mode asks for write access, then hands over to OpenWideFileStreamRetry.
 */
#include "audio/RetryOpen.hpp"

#include "audio/FileOps.hpp"
#include "audio/NativePath.hpp"
#include "audio/TempFiles.hpp"
#include "common/MarkedText.hpp"
#include "lib/posix/UniqueFileDescriptor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <exception>
#include <thread>

namespace zd {

namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(500);

std::string& TheLastError() noexcept
{
    // thread_local gives each thread its own text, so concurrent connections never overwrite each
    // other's reason.
    thread_local std::string text;
    return text;
}

bool AsksForWrite(std::uint16_t mode)
{
    // The create mode counts as a write request. Otherwise the low two bits of the mode word give
    // the access.
    return mode == kModeCreate || (mode & 0x0003u) == kOpenWrite || (mode & 0x0003u) == kOpenReadWrite;
}

// Up to attempts tries of open, kRetryPause apart; each failure's message
// goes to LastFileError.
template <typename Open>
bool Retry(int attempts, Open&& open)
{
    // With attempts at zero or below the opener never runs and the result is false, and
    // LastFileError is left untouched.
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        try {
            open();
            return true;
        } catch (const std::exception& error) {
            SetLastFileError(error.what());
        } catch (...) {
            SetLastFileError("Unknown error");
        }
        // No pause follows the last attempt, so a failing call takes (attempts - 1) × 500 ms in
        // pauses.
        if (attempt < attempts)
            std::this_thread::sleep_for(kRetryPause);
    }
    return false;
}

// Makes the file empty when it does not exist; an existing one is left as
// it is. False (with the reason in LastFileError) when it cannot be made.
bool MakeEmptyFile(std::string_view markedPath)
{
    const auto native = NativePathOf(markedPath);
    // O_EXCL makes the call create only, so it never truncates an existing file. The descriptor is
    // closed at once because only the file's existence matters.
    if (UniqueFileDescriptor(native ? ::open(native->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666) : -1))
        return true;
    // EEXIST means another opener made the file in the meantime, which is just as good.
    if (native && errno == EEXIST)
        return true;
    const char* reason = !native || errno == ENOENT || errno == ENOTDIR ? "The system cannot find the path specified"
                                                                       : "Access is denied";
    SetLastFileError("Cannot create file \"" + MarkedToUtf8(markedPath) + "\". " + reason);
    return false;
}

} // namespace

std::string LastFileError()
{
    return TheLastError();
}

void SetLastFileError(std::string message)
{
    TheLastError() = std::move(message);
}

std::unique_ptr<TVRNFileStream> OpenWideFileStreamRetry(
    std::string_view markedPath, int attempts, std::uint16_t mode, FileReach reach)
{
    std::unique_ptr<TVRNFileStream> stream;
    // Guards against exceptions thrown outside the retried opener, such as SetLastFileError
    // failing to allocate, so the function still returns.
    try {
        Retry(attempts, [&] { stream = TVRNFileStream::Create(markedPath, mode, reach); });
    } catch (...) {
        stream.reset();
    }
    return stream;
}

std::unique_ptr<TVRNFileStream> OpenFileStreamRetry(
    std::string_view markedPath, int attempts, std::uint16_t mode)
{
    // Checked before the creating step, so a call that would never open leaves no empty file
    // behind.
    if (attempts <= 0)
        return nullptr;
    try {
        if (AsksForWrite(mode) && !FileExistsMarked(markedPath) && !MakeEmptyFile(markedPath))
            return nullptr;
    } catch (...) {
        return nullptr;
    }
    return OpenWideFileStreamRetry(markedPath, attempts, mode);
}

std::unique_ptr<FileReplacement> BeginReplacementRetry(std::string_view targetName, int attempts)
{
    std::unique_ptr<FileReplacement> replacement;
    Retry(attempts, [&] { replacement = BeginReplacement(targetName); });
    return replacement;
}

bool OpenTextFileRetry(TextFileReader& file, std::string_view markedPath, int attempts)
{
    try {
        // The reader is closed first, so on every false result it holds no file.
        file.Close();
        if (!FileExistsMarked(markedPath))
            return false;
        return Retry(attempts, [&] { file.Open(markedPath); });
    } catch (...) {
        return false;
    }
}

std::string ReadWholeTextFile(std::string_view markedPath)
{
    try {
        TVRNFileStream stream(markedPath, kOpenRead | kShareDenyNone);
        std::string text;
        char buffer[65536];
        // Read returns 0 only at end of file, so the loop copies the whole file in 64 KiB pieces.
        while (const std::size_t n = stream.Read(buffer, sizeof buffer))
            text.append(buffer, n);
        return text;
    } catch (const std::exception& error) {
        return std::string("Error>") + error.what();
    } catch (...) {
        return "Error>Unknown error";
    }
}

bool CanOpenForReading(std::string_view markedPath)
{
    try {
        // The stream is closed again on leaving scope, so this only tests whether an open
        // succeeds.
        TVRNFileStream stream(markedPath, kOpenRead | kShareDenyNone);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace zd
