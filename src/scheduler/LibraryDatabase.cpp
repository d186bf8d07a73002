/*
 * Defines the byte layout of a library database and the code that writes and reads it. A file is a
 * version byte followed by records. Each record has a 2-byte little-endian body length; the body
 * holds a 2-byte file name length and the name, five texts each behind a one-byte length, and a
 * fixed block of kFixedBytes. EncodeLibraryRecord builds that form, and LibraryWriter gathers
 * encoded records in memory and writes them through a file replacement. LibraryReader refills one
 * buffer from a stream and hands each record to ParseLibraryRecord, which fills a view of string
 * and span slices into that buffer without copying.
 */
#include "scheduler/LibraryDatabase.hpp"

#include "audio/TVRNFileStream.hpp"
#include "audio/info/ByteSource.hpp"
#include "common/Error.hpp"
#include "common/SongRestriction.hpp"

#include <cstring>

namespace zd {
namespace {

// Fixed block offsets: year 0, duration 2, five one-byte fields 6 to 10, transition 11,
// restriction 15 and history 15 + 52 = 67, for 139 bytes in all.
constexpr std::size_t kFixedBytes = 2 + 4 + 1 + 1 + 3 + 4 + kRestrictionBytes + kLastScheduledBytes;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kWriteChunk = 64 * 1024;

void PutLE(std::string& out, std::uint32_t value, int bytes)
{
    // Little-endian, low byte first: 0x1234 in two bytes becomes 0x34, 0x12.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool PutShortText(std::string& out, std::string_view text)
{
    // The length must fit the single byte written before the text.
    if (text.size() > kLibraryTextMax)
        return false;
    out.push_back(static_cast<char>(text.size()));
    out.append(text);
    return true;
}

std::string_view CharsOf(std::span<const std::uint8_t> bytes) noexcept
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

RestrictionBytes FreshRestrictionBytes() noexcept
{
    return TSongRestriction{}.ToBytes();
}

LastScheduledBytes EmptyLastScheduled() noexcept
{
    LastScheduledBytes bytes{};
    // Fills 72 / 4 = 18 four-byte slots with the empty marker in little-endian order.
    for (std::size_t i = 0; i < bytes.size(); i += 4)
        StoreLE32(bytes.data() + i, kEmptyHistorySlot);
    return bytes;
}

LibraryRecord LibraryRecordView::ToRecord() const
{
    LibraryRecord record{std::string(FileName), std::string(Artist), std::string(Title),
                         std::string(Album), std::string(Genre), std::string(Mood),
                         Year, DurationMs, BitRate, Rating, Tempo, Energy, Era, TransitionMs};
    std::copy(Restriction.begin(), Restriction.end(), record.Restriction.begin());
    std::copy(LastScheduled.begin(), LastScheduled.end(), record.LastScheduled.begin());
    return record;
}

std::uint32_t LibraryRecordView::NewestLastScheduled() const noexcept
{
    // The first four bytes of the history are read as the newest slot.
    return LoadLE32(LastScheduled, 0);
}

bool ParseLibraryRecord(std::span<const std::uint8_t> body, LibraryRecordView& view) noexcept
{
    // Runs once per record of every search: plain pointer steps, each
    // checked against the end.
    const std::uint8_t* at = body.data();
    const std::uint8_t* const end = at + body.size();
    auto left = [&] { return static_cast<std::size_t>(end - at); };
    auto chars = [&](std::size_t count) {
        const std::string_view text(reinterpret_cast<const char*>(at), count);
        at += count;
        return text;
    };
    if (left() < 2)
        return false;
    const std::size_t nameLength = LoadLE16(body, 0);
    at += 2;
    if (left() < nameLength)
        return false;
    view.FileName = chars(nameLength);
    std::string_view* const texts[] = {&view.Artist, &view.Title, &view.Album, &view.Genre, &view.Mood};
    for (std::string_view* text : texts) {
        // Needs the length byte plus that many text bytes. The check is written as left() - 1 so
        // the sum cannot overflow, and it tests left() < 1 before reading *at.
        if (left() < 1 || left() - 1 < *at)
            return false;
        const std::size_t length = *at++;
        *text = chars(length);
    }
    // Only the fixed block's presence is checked, so extra trailing bytes in a body are accepted
    // and ignored.
    if (left() < kFixedBytes)
        return false;
    const auto fixed = std::span<const std::uint8_t>(at, kFixedBytes);
    view.Year = LoadLE16(fixed, 0);
    view.DurationMs = LoadLE32(fixed, 2);
    view.BitRate = fixed[6];
    view.Rating = fixed[7];
    view.Tempo = fixed[8];
    view.Energy = fixed[9];
    view.Era = fixed[10];
    view.TransitionMs = LoadLE32(fixed, 11);
    view.Restriction = fixed.subspan(15, kRestrictionBytes);
    view.LastScheduled = fixed.subspan(15 + kRestrictionBytes, kLastScheduledBytes);
    return true;
}

std::optional<std::string> EncodeLibraryRecord(const LibraryRecord& record)
{
    std::string body;
    body.reserve(2 + record.FileName.size() + 5 * 64 + kFixedBytes);
    // The name alone is checked before writing it, so its 2-byte length cannot be exceeded. The
    // whole body is checked again at the end.
    if (record.FileName.size() > kLongestLibraryRecord)
        return std::nullopt;
    PutLE(body, static_cast<std::uint32_t>(record.FileName.size()), 2);
    body.append(record.FileName);
    for (const std::string* text : {&record.Artist, &record.Title, &record.Album, &record.Genre, &record.Mood})
        if (!PutShortText(body, *text))
            return std::nullopt;
    PutLE(body, record.Year, 2);
    PutLE(body, record.DurationMs, 4);
    for (const std::uint8_t byte : {record.BitRate, record.Rating, record.Tempo, record.Energy, record.Era})
        body.push_back(static_cast<char>(byte));
    PutLE(body, record.TransitionMs, 4);
    body.append(CharsOf(record.Restriction));
    body.append(CharsOf(record.LastScheduled));
    // Records are capped at the same kLongestLibraryRecord that LibraryReader enforces, so
    // whatever is written can be read back.
    if (body.size() > kLongestLibraryRecord)
        return std::nullopt;
    std::string whole;
    whole.reserve(2 + body.size());
    PutLE(whole, static_cast<std::uint32_t>(body.size()), 2);
    return whole + body;
}

bool IsDatabaseReference(std::string_view fileName) noexcept
{
    if (fileName.size() < 4)
        return false;
    const std::string_view tail = fileName.substr(fileName.size() - 4);
    // Only ASCII letters are folded, so the test does not depend on the code page or locale.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return tail[0] == '.' && lower(tail[1]) == 'd' && lower(tail[2]) == 'a' && lower(tail[3]) == 't'
        && fileName.find_first_of("\\/:") == std::string_view::npos;
}

// The buffer holds a full read chunk plus the largest possible record and its length, so a record
// left partly read at the buffer's end always fits after Refill moves it to the front.
LibraryReader::LibraryReader(TVRNFileStream& stream) : stream_(stream), buffer_(kReadChunk + kLongestLibraryRecord + 2)
{
    // An empty stream leaves version_ at 0, which readers treat as an old, refused version.
    if (Fill(1))
        version_ = buffer_[begin_++];
}

bool LibraryReader::Refill(std::size_t wanted)
{
    if (atEnd_)
        return false;
    // Keep the unread bytes and top the buffer up behind them.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (end_ < wanted && !atEnd_) {
        const std::size_t got = stream_.Read(buffer_.data() + end_, buffer_.size() - end_);
        // A read of zero bytes marks the end; later Refill calls return false at once.
        atEnd_ = got == 0;
        end_ += got;
    }
    return end_ - begin_ >= wanted;
}

const LibraryRecordView* LibraryReader::Next()
{
    if (!Fill(2))
        return nullptr;
    const std::size_t length = LoadLE16(std::span(buffer_).subspan(begin_, 2), 0);
    // An oversized length returns nullptr without advancing, so every later call stops at the same
    // place.
    if (length > kLongestLibraryRecord || !Fill(2 + length))
        return nullptr;
    const auto body = std::span<const std::uint8_t>(buffer_).subspan(begin_ + 2, length);
    if (!ParseLibraryRecord(body, view_)) {
        // A body shorter than its fields ends the scan: the buffered bytes are dropped and atEnd_
        // blocks further reads.
        atEnd_ = true;
        begin_ = end_;
        return nullptr;
    }
    begin_ += 2 + length;
    // The same view_ member is returned each time and overwritten by the next parse.
    return &view_;
}

LibraryWriter::LibraryWriter(std::string nativePath) : file_(std::move(nativePath))
{
    // The version byte goes first, ahead of any record.
    pending_.push_back(static_cast<char>(kLibraryVersion));
}

bool LibraryWriter::Add(const LibraryRecord& record)
{
    const auto bytes = EncodeLibraryRecord(record);
    if (!bytes)
        return false;
    pending_ += *bytes;
    // Pending bytes are written out in chunks of about 64 KiB instead of one write per record.
    if (pending_.size() >= kWriteChunk)
        Flush();
    return true;
}

void LibraryWriter::Flush()
{
    file_.Write(pending_);
    pending_.clear();
}

void LibraryWriter::Commit()
{
    // Writes the remaining bytes before the replacement is put in place; a throw from either
    // leaves the target as it was.
    Flush();
    file_.Commit();
}

} // namespace zd
