/*
 * Reads the descriptive chunks of a RIFF WAVE file into id/text pairs. Parse resets the object and
 * runs Read over a buffered view of the source inside Guarded. Read first walks the chunks up to
 * "fmt ", loading the format block whose SampleRate later turns cart timers into milliseconds,
 * then walks on through "DISP", "LIST", "cart" and "scot" chunks. Every value goes through Add,
 * which trims it, converts it from the ANSI code page to marked text and drops it if empty. After
 * the walk, a LIST without a DISP turns its first INAM or IALB pair into the title.
 */
#include "audio/tags/TWAVTags.hpp"

#include <array>
#include <cmath>

#include "audio/MarkedText.hpp"
#include "audio/info/BufferedSource.hpp"
#include "audio/info/ReaderSupport.hpp"
#include "audio/info/TailSearch.hpp"
#include "common/CodePage.hpp"
#include "common/Numbers.hpp"
#include "common/Texts.hpp"

namespace zd {
namespace {

using Id = std::array<std::uint8_t, 4>;

std::string_view AsText(std::span<const std::uint8_t> bytes) noexcept
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A fixed text field: up to its first NUL.
std::string_view Field(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t length) noexcept
{
    // An offset past the end gives an empty field, and the length is clipped to the bytes left, so
    // a field near the end comes out shorter instead of out of range.
    if (at >= bytes.size())
        return {};
    const std::string_view text = AsText(bytes.subspan(at, std::min(length, bytes.size() - at)));
    return text.substr(0, text.find('\0'));
}

// The INFO ids looked up in a "LIST" chunk, in this order.
constexpr std::array<std::string_view, 26> kInfoIds{"ITTL", "IART", "IAAR", "IYER", "IYR ", "ICRD", "ITRK", "INAM",
    "IALB", "IPRD", "IGRE", "IGNR", "ICMT", "ISRC", "ISRF", "IMED", "ICOM", "IMUS", "IPUB", "ICMS", "ITCH", "IBPM",
    "IURL", "BCPR", "BTPO", "BFAD"};

} // namespace

void TWAVTags::Open(const std::string& name, TVRNFileStream* stream) noexcept { OpenReader(*this, name, stream); }

void TWAVTags::Parse(ByteSource& source) noexcept
{
    *this = TWAVTags{};
    Guarded([&] {
        BufferedSource buffered(source);
        Read(buffered);
    });
}

void TWAVTags::Add(std::string id, std::string_view bytes)
{
    std::string value = WideToMarked(AnsiToWide(TrimText(bytes)));
    // A value that is empty after trimming and conversion leaves no pair, so blank fixed fields
    // add nothing.
    if (!value.empty())
        Pairs.push_back({std::move(id), std::move(value)});
}

void TWAVTags::Read(ByteSource& source)
{
    const std::int64_t size = source.Size();
    std::array<std::uint8_t, 12> riff{};
    // Files of 43 bytes or fewer are rejected before anything is read; "RIFF" must be at offset 0
    // and "WAVE" at offset 8.
    if (size <= 43 || !source.ReadExactAt(0, riff) || !StartsWith(riff, "RIFF") || !HasTextAt(riff, 8, "WAVE"))
        return;
    std::int64_t pos = 12;
    int chunks = 0;
    // Up to "fmt " as the stream-information walk goes.
    for (;;) {
        // The counter is shared with the second loop, so kMaxRiffChunks limits the whole walk, not
        // each loop.
        if (++chunks > kMaxRiffChunks)
            return;
        Id id{};
        std::uint32_t chunkSize = 0;
        if (!ReadRiffChunkHeader(source, pos, id, chunkSize))
            return;
        // From here pos is the start of the chunk's data: the format block is read at pos, and
        // ReadCart reads the size word at pos - 4.
        if (StartsWith(id, "fmt ")) {
            std::array<std::uint8_t, 16> format{};
            if (chunkSize < 16 || !source.ReadExactAt(pos, format))
                return;
            LoadWaveFormat(format, *this);
            if (AvgBytesPerSec == 0)
                return;
            // Chunks of 18 bytes or more are skipped by their size, and 16- or 17-byte ones by 16
            // bytes; for example, a 40-byte chunk advances pos by 40.
            pos += chunkSize >= 18 ? chunkSize : 16;
            break;
        }
        // Stops unless at least 20 bytes would remain after this chunk.
        if (pos + chunkSize + 20 > size)
            return;
        pos += chunkSize;
    }

    // Set by the first DISP or LIST chunk; the second one read, in either order, ends the walk.
    bool found = false;   // one descriptive source was read
    bool sawList = false;
    bool sawDisp = false;
    while (pos + 10 <= size && ++chunks <= kMaxRiffChunks) {
        Id id{};
        std::uint32_t chunkSize = 0;
        if (!ReadRiffChunkHeader(source, pos, id, chunkSize))
            break;
        if (StartsWith(id, "DISP") || StartsWith(id, "LIST")) {
            // A chunk that runs past the file or exceeds MaxChunk ends the walk instead of being
            // skipped.
            if (pos + chunkSize > size || chunkSize > MaxChunk)
                break;
            std::vector<std::uint8_t> data(chunkSize);
            if (!source.ReadExactAt(pos, data))
                break;
            pos += chunkSize;
            if (StartsWith(id, "DISP")) {
                sawDisp = true;
                // The first 4 bytes of the DISP data are skipped; the text runs from byte 4 to the
                // first NUL.
                if (data.size() > 4)
                    Add("DISP", Field(data, 4, data.size() - 4));
            } else {
                sawList = true;
                ReadList(data);
            }
            if (found)
                break;
            found = true;
        } else if (StartsWith(id, "cart")) {
            // A cart chunk of 1023 bytes or fewer, or one followed by fewer than 10 bytes, ends
            // the walk; otherwise the walk ends after it, whatever ReadCart returns.
            if (chunkSize <= 1023 || pos + chunkSize + 10 > size)
                break;
            ReadCart(source, pos);
            break;
        } else if (StartsWith(id, "scot")) {
            // The scot chunk is read only if it is 512 bytes or fewer and fits in the file; the
            // walk ends either way.
            if (chunkSize <= 512 && pos + chunkSize <= size)
                ReadScot(source, pos);
            break;
        } else {
            // A zero-size chunk of any other kind ends the walk, so pos always moves forward.
            if (chunkSize == 0 || pos + chunkSize + 10 > size)
                break;
            pos += chunkSize;
        }
    }
    if (sawList && !sawDisp) {
        for (auto& pair : Pairs) {
            if (pair.Id == "INAM" || pair.Id == "IALB") {
                pair.Id = "DISP";
                break;
            }
        }
    }
}

void TWAVTags::ReadList(std::span<const std::uint8_t> data)
{
    const bool hasAlbum = FindBytes(data, "IALB") >= 0;
    for (const std::string_view id : kInfoIds) {
        // The id is searched anywhere in the chunk, not by walking its items, and the first hit
        // wins. The fallback is 't' plus the last three letters in lower case, for example "INAM"
        // becomes "tnam".
        std::int64_t at = FindBytes(data, id);
        if (at < 0) {
            const std::string lower{'t', static_cast<char>(id[1] | 0x20), static_cast<char>(id[2] | 0x20),
                static_cast<char>(id[3] | 0x20)};
            at = FindBytes(data, lower);
        }
        if (at < 0)
            continue;
        // The item's length is the little-endian word after the id, and its text starts 8 bytes
        // after the id.
        const auto start = static_cast<std::size_t>(at) + 8;
        const std::uint32_t length = LoadLE32(data, static_cast<std::size_t>(at) + 4);
        // Lengths of 256 or more (2048 or more for ICMT) skip the item.
        if (length >= (id == "ICMT" ? 2048u : 256u) || start > data.size())
            continue;
        const std::string name = id == "INAM" && !hasAlbum ? "IALB" : std::string(id);
        Add(name, Field(data, start, length));
    }
}

bool TWAVTags::ReadCart(ByteSource& source, std::int64_t pos)
{
    std::array<std::uint8_t, 4> word{};
    if (!source.ReadExactAt(pos - 4, word))
        return false;
    const std::uint32_t declared = LoadLE32(word, 0);
    // The buffer is 2048 bytes only when the declared size is at least 2048. With 1024 bytes, the
    // IURL field at offset 1024 comes out empty, because Field returns nothing past the end.
    std::vector<std::uint8_t> cart(declared >= 2048 ? 2048 : 1024);
    if (!source.ReadExactAt(pos, cart))
        return false;
    // A version of four zero bytes passes only with a declared size of 1024 to 1026 or exactly
    // 2048; any other version must start with "01".
    const bool zeroVersion = cart[0] == 0 && cart[1] == 0 && cart[2] == 0 && cart[3] == 0;
    if (zeroVersion) {
        if (!((declared >= 1024 && declared <= 1026) || declared == 2048))
            return false;
    } else if (!StartsWith(cart, "01")) {
        return false;
    }
    // For version "0100", the bytes past 1024 are zeroed, so IURL stays empty.
    if (StartsWith(cart, "0100") && cart.size() > 1024)
        std::fill(cart.begin() + 1024, cart.end(), 0);
    Add("DISP", Field(cart, 4, 64));
    const std::string_view artist = Field(cart, 68, 64);
    // When the field at offset 68 is empty, the artist comes from offset 488.
    Add("IART", !artist.empty() ? artist : Field(cart, 488, 64));
    Add("ITRK", Field(cart, 132, 64));
    Add("CLNT", Field(cart, 196, 64));
    Add("ISRC", Field(cart, 260, 64));
    Add("INAM", Field(cart, 388, 64));
    Add("SDAT", Field(cart, 452, 10));
    Add("STIM", Field(cart, 462, 8));
    Add("EDAT", Field(cart, 470, 10));
    Add("ETIM", Field(cart, 480, 8));
    Add("ICMT", Field(cart, 616, 64));
    Add("IURL", Field(cart, 1024, 1024));
    // Post timers: eight of (usage id, sample count).
    for (std::size_t i = 0; i < 8 && SampleRate > 0; ++i) {
        const std::size_t at = 684 + i * 8;
        const std::string_view usage = AsText(std::span(cart).subspan(at, 4));
        const std::uint32_t samples = LoadLE32(cart, at + 4);
        const char* id = usage == "AUDs" ? "Cue"
            : usage == "SEGs"             ? "IMED"
            : usage == "OUTs"             ? "Outro"
            : usage.starts_with("INT")    ? "ISRF"
                                          : nullptr;
        if (id != nullptr)
            Add(id, std::to_string(static_cast<std::int64_t>(std::trunc(static_cast<double>(samples) / SampleRate * 1000.0))));
    }
    return true;
}

void TWAVTags::ReadScot(ByteSource& source, std::int64_t pos)
{
    std::array<std::uint8_t, 350> scot{};
    if (!source.ReadExactAt(pos, scot))
        return;
    Add("DISP", Field(scot, 4, 43));
    Add("IART", Field(scot, 267, 34));
    Add("IYER", Field(scot, 338, 4));
    // Two text digits of intro seconds, stored as ms: "12" gives "12000". A value of 0 adds
    // nothing.
    const std::int32_t intro = TextToIntDef0(AsText(std::span(scot).subspan(335, 2)));
    if (intro != 0)
        Add("ISRF", std::to_string(std::int64_t{intro} * 1000));
    Add("ICMT", Field(scot, 301, 34));
}

} // namespace zd
