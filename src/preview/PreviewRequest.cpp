/*
 * Turns a preview request's line and headers into a PreviewRequest, decodes its credentials, and
 * converts its range into MP3 byte positions and a cue time. ReadTarget and ReadHeader fill the
 * fields. DecodeCredentials then splits Credentials into user name and password.
 * ComputePreviewLengths reads the finished request together with the audio's duration and bit
 * rate.
 */
#include "preview/PreviewRequest.hpp"

#include "audio/FileOps.hpp"
#include "common/Base64.hpp"
#include "common/Numbers.hpp"
#include "common/Scramble.hpp"
#include "common/Texts.hpp"
#include "net/HttpRequestLine.hpp"

#include <algorithm>

namespace zd {

namespace {

// Replaces matches left to right without overlap, copying the text between them.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, at)) {
        out.append(text.substr(at, hit - at)).append(to);
        at = hit + from.size();
    }
    return out.append(text.substr(at));
}

// a x b / c without overflow, truncating toward zero; c is not 0.
std::int64_t Scale(std::int64_t a, std::int64_t b, std::int64_t c) noexcept
{
    // The product is formed in 128 bits so it cannot overflow, and the result is clamped to plus
    // or minus INT64_MAX. For example, full 10,000,000, start 30000 and duration 300000 give
    // 1,000,000.
    const __int128 value = static_cast<__int128>(a) * b / c;
    constexpr __int128 kMax = INT64_MAX;
    return static_cast<std::int64_t>(std::clamp<__int128>(value, -kMax, kMax));
}

} // namespace

void PreviewRequest::ReadTarget(std::string_view firstLine)
{
    const std::size_t http = HttpVersionMark(firstLine);
    // The method word, its space and the leading slash are skipped: the
    // target is the text from the sixth character up to " HTTP/1.".
    const std::string_view target = http != std::string::npos && http > 5 ? firstLine.substr(5, http - 5) : "";
    // For example, "GET /Music/My%20Song.mp3 HTTP/1.1" gives "Music\My Song.mp3" and then
    // "Music\My Song".
    std::string name = ReplaceAll(target, "%20", " ");
    std::replace(name.begin(), name.end(), '/', '\\');
    if (ExtensionLower(name) == ".mp3")
        name.resize(name.size() - 4);
    else
        name.clear();
    ReplayGainWanted = false;
    // The query is looked for only after ".mp3" is cut: "Song?rg=1.mp3" becomes "Song" with replay
    // gain wanted.
    if (const std::size_t query = name.find('?'); query != std::string::npos) {
        ReplayGainWanted = name.compare(query + 1, 4, "rg=1") == 0;
        name.resize(query);
    }
    FileName = std::move(name);
}

void PreviewRequest::ReadHeader(std::string_view line)
{
    // 21 characters cover the longest prefix, "authorization: basic ", and the match is checked
    // only on this lower-cased head.
    const std::string lower = AsciiLower(line.substr(0, 21));
    if (lower.starts_with("range: bytes=")) {
        // The value starts right after the 13-character prefix and is taken for at most 21
        // characters.
        ReadRange(line.substr(13, 21));
    } else if (lower.starts_with("range: milliseconds=")) {
        RangeInMilliseconds = true;
        ReadRange(line.substr(20, 21));
    } else if (lower.starts_with("authorization: basic ")) {
        Credentials = std::string(line.substr(21, kMaxCredentials));
    } else if (line.find("Vornelle") != std::string_view::npos || line.find("Winamp") != std::string_view::npos) {
        BrowserMode = false;
    }
}

void PreviewRequest::ReadRange(std::string_view value)
{
    const std::size_t dash = value.find('-');
    // A leading dash goes to the else branch: "-500" is read whole as start -500, which
    // ComputePreviewLengths counts from the end.
    if (dash != std::string_view::npos && dash > 0) {
        RangeStart = TextToInt64Def0(value.substr(0, dash));
        RangeEnd = TextToInt64Def0(value.substr(dash + 1, 10));
    } else {
        RangeStart = TextToInt64Def0(value.substr(0, 10));
    }
}

void PreviewRequest::DecodeCredentials()
{
    // This must run after ReadHeader has stored the raw Basic text.
    if (Credentials.empty())
        return;
    const std::string plain = Scramble(Base64Decode(Credentials), false);
    const std::size_t colon = plain.find(':');
    // Without a colon, the whole text becomes the user name and the password is emptied. Only the
    // password is capped at kMaxCredentials here.
    if (colon == std::string::npos) {
        Credentials = plain;
        SentPassword.clear();
    } else {
        SentPassword = plain.substr(colon + 1, kMaxCredentials);
        Credentials = plain.substr(0, colon);
    }
}

PreviewLengths ComputePreviewLengths(const PreviewRequest& request, std::int64_t durationMs, int kbit) noexcept
{
    PreviewLengths lengths;
    // Milliseconds times kilobits per second gives bits, and dividing by 8 gives bytes: 180000 ms
    // at 128 kbit is 2,880,000 bytes.
    const std::int64_t full = durationMs * kbit / 8;
    lengths.FullLength = full;
    std::int64_t start = request.RangeStart;
    std::int64_t end = request.RangeEnd;
    if (request.RangeInMilliseconds) {
        // Millisecond positions are scaled to bytes. A start of 0 and an end of 0 or below are
        // left as they are, because 0 means the start or the end of the stream.
        if (start != 0)
            start = Scale(full, start, durationMs);
        if (end > 0)
            end = Scale(full, end, durationMs);
    }
    if (end == 0)
        end = full;
    // A negative start counts from the end: -160000 with full 2,880,000 gives 2,720,000. In
    // millisecond mode it was already scaled, so -10000 ms at 128 kbit also gives 2,720,000.
    if (start < 0)
        start = full + start;
    lengths.RangeStart = start;
    lengths.RangeEnd = end;
    // An unsatisfiable range still returns its full length and positions, but ContentLength stays
    // 0. An end equal to the start is satisfiable with length 0.
    if (full <= 0 || start > full || end > full || end < start || start < 0)
        return lengths;
    lengths.ContentLength = end - start;
    // The byte start is converted back to milliseconds: start 1,440,000 of 2,880,000 over 180000
    // ms gives 90000.
    lengths.CueTimeMs = start > 0 ? static_cast<std::int32_t>(Scale(durationMs, start, full)) : 0;
    lengths.Satisfiable = true;
    return lengths;
}

} // namespace zd
