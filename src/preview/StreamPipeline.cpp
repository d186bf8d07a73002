#include "preview/StreamPipeline.hpp"

#include "common/Error.hpp"
#include "common/Translate.hpp"
#include "net/Connection.hpp"
#include "net/Limits.hpp"
#include "preview/PreviewLog.hpp"
#include "preview/PreviewStream.hpp"
#include "server/MainForm.hpp"

#include <algorithm>

#include <sys/socket.h>

namespace zd {

namespace {

// Waits for bytes beyond `sent`; false after kMaxWaits polls without one or
// when the stream is asked to end. The encoder wakes the wait as soon as it
// appends, so the first bytes leave at once.
bool WaitForBytes(PreviewStream& stream, std::size_t sent)
{
    PreviewBuffer& buffer = *stream.Buffer();
    for (int wait = 0; wait < StreamPipeline::kMaxWaits && !stream.EndRequested(); ++wait) {
        if (buffer.WritePosition() > sent)
            return true;
        buffer.WaitBeyond(sent, StreamPipeline::kPoll);
    }
    return !stream.EndRequested() && buffer.WritePosition() > sent;
}

void Pace(PreviewStream& stream, std::int64_t written, std::int64_t threshold) noexcept
{
    TMP3Out& encoder = stream.Encoder();
    if (stream.Decoder().Opened() && encoder.Delay() == 0 && written > threshold)
        encoder.SetDelay(StreamPipeline::kPaceDelayMs);
}

// Counts the stream as active while it sends, and its bytes at the end.
class PreviewCount {
public:
    explicit PreviewCount(ServerMetrics& metrics) : metrics_(metrics) { metrics_.PreviewStarted(); }
    ~PreviewCount() { metrics_.PreviewEnded(static_cast<std::uint64_t>(std::max<std::int64_t>(sent, 0))); }
    PreviewCount(const PreviewCount&) = delete;
    PreviewCount& operator=(const PreviewCount&) = delete;

    std::int64_t sent = 0;

private:
    ServerMetrics& metrics_;
};

} // namespace

void SendPreview(MainForm& form, Connection& connection, PreviewStream& stream, std::int64_t contentLength,
                 std::int64_t paceThreshold, const std::string& fileName,
                 std::chrono::steady_clock::time_point requested)
{
    // The kernel holds little for a preview, so a client that stops reading
    // stops the sender within seconds and the write time-out counts from
    // there: a grown send buffer kept a stalled player's slot for minutes.
    const int sendBuffer = limits::kPreviewSendBuffer;
    ::setsockopt(connection.Fd(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    PreviewBuffer& buffer = *stream.Buffer();
    PreviewCount count(form.Metrics());
    std::int64_t& sent = count.sent;
    bool writing = false;
    try {
        while (sent < contentLength) {
            if (!WaitForBytes(stream, static_cast<std::size_t>(sent)))
                break;
            const auto written = static_cast<std::int64_t>(buffer.WritePosition());
            Pace(stream, written, paceThreshold);
            const auto end = static_cast<std::size_t>(std::min(written, contentLength));
            // Appended bytes never move and only this thread releases them,
            // so they are written from where they lie, a page at a time.
            auto from = static_cast<std::size_t>(sent);
            writing = true;
            while (from < end) {
                const auto piece = buffer.Bytes(from, end);
                if (piece.empty())
                    break;
                connection.Write(piece);
                from += piece.size();
            }
            writing = false;
            if (sent == 0 && from > 0)
                form.Metrics().PreviewFirstByte(std::chrono::steady_clock::now() - requested);
            sent = static_cast<std::int64_t>(from);
            buffer.Release(from);
            if (from < end)
                break;
        }
    } catch (const WriteTimeoutError& error) {
        // The client took nothing for the write time-out: the stream ends
        // now, and no further line is tried, which would wait as long again.
        form.LogEvent(AudioPrefix() + error.what() + ". " + Tr("User") + " " + stream.Login() + ".\r\n     "
                      + fileName);
    } catch (const std::exception& error) {
        // The client went away: nothing more reaches it.
        if (writing)
            return;
        connection.WriteLine("HTTP/1.1 500 Internal Server Error");
        form.LogEvent(AudioPrefix() + error.what() + ". " + Tr("User") + " " + stream.Login() + ".\r\n     "
                      + fileName);
    }
}

} // namespace zd
