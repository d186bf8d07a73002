/*
 * Splits a save body into lines and merges the client's lines into a playlist's old text.
 * ForEachPlaylistLine ends lines at CR LF, a lone CR or a lone LF, and ClassifyBodyLine reads each
 * body line's fixed-width prefix as a header, the end marker or a block number. A MergeCursor
 * walks the old text by byte offset. CopyOldLines copies old lines up to the client line's block,
 * DropRestOfBlock skips old lines of a block the client has rewritten, and WriteClientLine adds
 * the client's line. ResetMergeCursor must run before the first line, and every line written ends
 * in CR LF.
 */
#include "protocol/PlaylistMerge.hpp"

#include <functional>

#include "common/Numbers.hpp"

#include <cstring>

namespace zd {

// Text after the first NUL is ignored: "ab\0cd" gives "ab".
std::string_view PlaylistBodyText(std::string_view body) noexcept
{
    const auto nul = body.find('\0');
    return nul == std::string_view::npos ? body : body.substr(0, nul);
}

bool ForEachPlaylistLine(std::string_view text, const std::function<bool(std::string_view)>& line)
{
    // Finds each LF with memchr and looks for a CR only before it, so the
    // usual CR LF text is split at memory speed; lines ended by a CR alone
    // are taken one by one before the LF found.
    const char* start = text.data();
    const char* const end = start + text.size();
    const char* lf = nullptr; // the next LF at or after start, or end
    while (start != end) {
        // One LF found serves several lines ended by a lone CR; it is looked for again only once
        // start has passed it.
        if (lf == nullptr || lf < start) {
            lf = static_cast<const char*>(
                std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
            if (lf == nullptr)
                lf = end;
        }
        const char* cr = static_cast<const char*>(
            std::memchr(start, '\r', static_cast<std::size_t>(lf - start)));
        if (cr != nullptr) {
            const std::string_view found(start, static_cast<std::size_t>(cr - start));
            start = cr + 1;
            // A CR directly followed by an LF is one line end: "a\r\nb" gives "a" and "b", while
            // "a\rb\n" also gives "a" and "b".
            if (start != end && *start == '\n')
                ++start;
            if (!line(found))
                return false;
        } else {
            const std::string_view found(start, static_cast<std::size_t>(lf - start));
            // A final line end adds no empty line: "a\n" gives only "a", but "a\n\n" gives "a" and
            // "".
            start = lf == end ? end : lf + 1;
            if (!line(found))
                return false;
        }
    }
    return true;
}

std::vector<std::string_view> SplitPlaylistLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    ForEachPlaylistLine(text, [&lines](std::string_view found) {
        lines.push_back(found);
        return true;
    });
    return lines;
}

bool IsBlockStart(std::string_view line) noexcept
{
    return line.starts_with("B,");
}

// The rest is at most kBodyRestLength characters after the prefix, and empty for a line no longer
// than the prefix.
BodyLine ClassifyBodyLine(std::string_view line) noexcept
{
    const auto prefix = line.substr(0, kBodyPrefixLength);
    const auto rest = line.size() > kBodyPrefixLength
        ? line.substr(kBodyPrefixLength, kBodyRestLength)
        : std::string_view{};
    if (prefix == "00-1")
        return {BodyLineKind::Header, 0, rest};
    const int number = TextToIntDef0(prefix);
    if (number == kEndMarkerNumber)
        return {BodyLineKind::EndMarker, number, rest};
    return {BodyLineKind::Block, number, rest};
}

// For "ab\r\ncd" at offset 0 the line is "ab" and next is 4; at the text's end next equals its
// size.
TextLine LineAt(std::string_view text, std::size_t offset) noexcept
{
    std::size_t end = offset;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n')
        ++end;
    std::size_t next = end;
    if (next < text.size()) {
        if (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n')
            ++next;
        ++next;
    }
    return {text.substr(offset, end - offset), next};
}

void ResetMergeCursor(MergeCursor& cursor) noexcept
{
    cursor.oldOffset = 0;
    cursor.oldLineIndex = 0;
    // A blockCount of -1 lets the first "B," line bring it to 0; a lastBlock of -1 means no client
    // line yet, so DropRestOfBlock does nothing.
    cursor.blockCount = -1;
    cursor.lastBlock = -1;
    cursor.linesWritten = 0;
}

namespace {

void AppendLine(std::string& out, std::string_view line)
{
    out.append(line);
    out.append("\r\n");
}

bool OldLinesRemain(const MergeCursor& cursor) noexcept
{
    return cursor.oldOffset < cursor.oldText.size();
}

} // namespace

void DropRestOfBlock(MergeCursor& cursor, int n) noexcept
{
    // The old lines left in the block the last client line went to were replaced by it, so they
    // are skipped up to the next "B," line, which stays for CopyOldLines. For example, lastBlock 2
    // and n 3 skip the rest of old block 2.
    if (cursor.lastBlock < 0 || cursor.lastBlock >= n)
        return;
    while (OldLinesRemain(cursor)) {
        const TextLine old = LineAt(cursor.oldText, cursor.oldOffset);
        if (IsBlockStart(old.line))
            return;
        cursor.oldOffset = old.next;
        ++cursor.oldLineIndex;
    }
}

bool CopyOldLines(MergeCursor& cursor, int n, std::string& out, std::size_t pause)
{
    // The loop stops right after copying the "B," line that raises blockCount to n, so that old
    // block start is kept and the client's lines follow it. False means out reached the pause
    // before a line; the cursor holds its place, so after a flush the next call goes on from
    // there. The check comes before each line, so out can pass the pause by one line.
    while (cursor.blockCount < n && OldLinesRemain(cursor)) {
        if (out.size() >= pause)
            return false;
        const TextLine old = LineAt(cursor.oldText, cursor.oldOffset);
        AppendLine(out, old.line);
        if (IsBlockStart(old.line))
            ++cursor.blockCount;
        cursor.oldOffset = old.next;
        ++cursor.oldLineIndex;
    }
    return true;
}

void CopyOldLinesUpTo(MergeCursor& cursor, int n, std::string& out)
{
    DropRestOfBlock(cursor, n);
    CopyOldLines(cursor, n, out, std::string::npos);
}

void WriteClientLine(MergeCursor& cursor, std::string_view rest, std::string& out)
{
    AppendLine(out, rest);
    ++cursor.linesWritten;
    // lastBlock records the block of this client line, so a later line with a higher block number
    // drops what is left of this block in the old text.
    cursor.lastBlock = cursor.blockCount;
}

std::vector<std::string> ReadPlaylistLines(std::string_view content)
{
    const auto views = SplitPlaylistLines(content);
    return {views.begin(), views.end()};
}

std::string JoinPlaylistLines(const std::vector<std::string>& lines)
{
    std::string text;
    std::size_t size = 0;
    // Each line takes 2 more bytes for its CR LF, so the reserve is the exact size.
    for (const auto& line : lines)
        size += line.size() + 2;
    text.reserve(size);
    for (const auto& line : lines)
        AppendLine(text, line);
    return text;
}

} // namespace zd
