/*
 * Walks the top-level chunks of a RIFF WAVE file through a BufferedSource to the "fmt " chunk and
 * loads its format. It then walks on to "data" for the byte count that, divided by the byte rate,
 * gives the length. One counter bounds both walks together. Parse resets the fields first and
 * catches any throw, so a failed read keeps what was found.
 */
#include "audio/info/TWAVInfo.hpp"
#include "audio/info/BufferedSource.hpp"
#include "audio/info/ReaderSupport.hpp"

#include <array>
#include <cmath>

namespace zd {
namespace {

using Id = std::array<std::uint8_t, 4>;

bool IsId(const Id& id, std::string_view text) noexcept { return StartsWith(id, text); }

} // namespace

void TWAVInfo::Parse(ByteSource& source) noexcept
{
    *this = TWAVInfo{};
    try {
        BufferedSource buffered(source);
        Walk(buffered);
    } catch (...) {
        // A read error ends the reader; what was found stays.
    }
}

void TWAVInfo::Walk(ByteSource& source)
{
    const std::int64_t size = source.Size();
    if (size < 44)
        return;
    std::array<std::uint8_t, 12> riff{};
    if (!source.ReadExactAt(0, riff) || !StartsWith(riff, "RIFF") || !IsId({riff[8], riff[9], riff[10], riff[11]}, "WAVE"))
        return;
    const std::uint32_t riffSize = LoadLE32(riff, 4);

    // Top-level chunks up to "fmt ".
    std::int64_t pos = 12;
    int chunks = 0;
    for (;;) {
        if (++chunks > kMaxRiffChunks)
            return;
        Id id{};
        std::uint32_t chunkSize = 0;
        if (!ReadRiffChunkHeader(source, pos, id, chunkSize))
            return;
        if (IsId(id, "fmt ")) {
            if (chunkSize < 16)
                return;
            std::array<std::uint8_t, 16> format{};
            if (!source.ReadExactAt(pos, format))
                return;
            LoadWaveFormat(format, *this);
            pos += 16;
            // A zero byte rate ends the walk here, before the division below.
            if (AvgBytesPerSec == 0)
                return;
            std::uint32_t extra = 0;
            if (chunkSize >= 18) {
                std::array<std::uint8_t, 2> e{};
                if (!source.ReadExactAt(pos, e))
                    return;
                extra = LoadLE16(e, 0);
                // Skips cbSize and any bytes past it, so pos lands on the next chunk header.
                pos += 2 + (chunkSize - 18);
            }
            // Without a "data" chunk the RIFF size less the format is the estimate.
            std::uint32_t dataSize = std::uint64_t{riffSize} >= std::uint64_t{chunkSize} + extra ? riffSize - chunkSize - extra : 0;
            // The chunks after "fmt " up to "data".
            while (pos + 10 <= size && ++chunks <= kMaxRiffChunks) {
                std::uint32_t next = 0;
                if (!ReadRiffChunkHeader(source, pos, id, next))
                    break;
                if (IsId(id, "data")) {
                    dataSize = next;
                    break;
                }
                // An empty chunk, or one that would leave no room for another header, ends the
                // search and keeps the estimate.
                if (next == 0 || pos + next + 10 > size)
                    break;
                pos += next;
            }
            // For example, 1764000 data bytes at 176400 per second give 10000 ms; results above
            // the 32-bit maximum are clamped.
            const double ms = std::nearbyint(static_cast<double>(dataSize) / static_cast<double>(AvgBytesPerSec) * 1000.0);
            Duration = ms > 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(ms);
            return;
        }
        // A chunk before "fmt " that would run to within 20 bytes of the end ends the walk with
        // nothing found.
        if (pos + chunkSize + 20 > size)
            return;
        pos += chunkSize;
    }
}

} // namespace zd
