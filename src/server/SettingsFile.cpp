/*
 * Reads and writes the configuration file: a length-prefixed settings block at fixed offsets,
 * followed by length-prefixed account records. EncodeSettingsBlock and ReadSettingsBlock map
 * Settings to and from the block; ReadAttempt parses one file, and ReadConfigurationFile retries
 * once after copying the backup over it. WriteConfigurationFile copies the current file to the
 * backup, then builds the whole new file in memory and replaces the file in one step. StoreAccount
 * combines a read and a write to change one account.
 */
#include "server/SettingsFile.hpp"

#include "audio/NativePath.hpp"
#include "audio/TVRNFileStream.hpp"
#include "common/Scramble.hpp"
#include "lib/posix/FileReplacement.hpp"
#include "lib/posix/UniqueFileDescriptor.hpp"
#include "server/UserList.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zd {
namespace {

// Files shorter than this count as unreadable and cause the backup to be copied in.
constexpr std::size_t kMinimumFileSize = 100;
// Blocks with FormatVersion 600 or lower carry no master password; 601, which
// WriteConfigurationFile stores, does.
constexpr std::uint16_t kMaxStoredFormatVersionWithoutPassword = 600;
// The master password keeps at most 15 characters: a length byte at offset 115 and the characters
// from 116, ending at 130 at most, just before VTLimit at 131.
constexpr std::size_t kPasswordCapacity = 15;

namespace Offset {
// Byte offsets inside the 135-byte block; two-byte fields are little-endian, and FormatVersion at
// 133..134 ends the block.
constexpr std::size_t ServerEnabled = 0;
constexpr std::size_t Reserved1 = 1;
constexpr std::size_t VisibleAtStartup = 2;
constexpr std::size_t Port = 3;
constexpr std::size_t Reserved5 = 5;
constexpr std::size_t Reserved7 = 7;
constexpr std::size_t Reserved30 = 30;
constexpr std::size_t MaxLogEntries = 111;
constexpr std::size_t BitrateIndex = 113;
constexpr std::size_t UPnPEnabled = 114;
constexpr std::size_t MasterPassword = 115;
constexpr std::size_t VTLimit = 131;
constexpr std::size_t FormatVersion = 133;
} // namespace Offset

// Little-endian: 5000 (0x1388) puts 0x88 at `at` and 0x13 at `at + 1`.
void Put16(SettingsBlock& block, std::size_t at, std::uint16_t value) noexcept
{
    block[at] = static_cast<std::byte>(value & 0xFF);
    block[at + 1] = static_cast<std::byte>(value >> 8);
}

std::uint16_t Get16(const SettingsBlock& block, std::size_t at) noexcept
{
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(block[at])
                                      | std::to_integer<unsigned>(block[at + 1]) << 8);
}

std::uint8_t Get8(const SettingsBlock& block, std::size_t at) noexcept
{
    return std::to_integer<std::uint8_t>(block[at]);
}

template <std::size_t N>
void PutBytes(SettingsBlock& block, std::size_t at, const std::array<std::uint8_t, N>& bytes) noexcept
{
    for (std::size_t i = 0; i < N; ++i)
        block[at + i] = static_cast<std::byte>(bytes[i]);
}

// Reads exactly N bytes, so the array size fixes how many bytes each reserved field takes.
template <std::size_t N>
void GetBytes(const SettingsBlock& block, std::size_t at, std::array<std::uint8_t, N>& bytes) noexcept
{
    for (std::size_t i = 0; i < N; ++i)
        bytes[i] = Get8(block, at + i);
}

// The file of the data folder, found without regard to letter case (as the
// scheduler's Windows installation names it) for reading and writing alike.
std::string DataPath(const std::string& dataFolder, const char* name)
{
    return NativePathOf(dataFolder + name).value_or(dataFolder + name);
}

// Copies a whole file through a temporary file renamed over the target.
bool CopyFileReplacing(const std::string& from, const std::string& to);

// Replaces the file at `path` by the bytes (readable by the owner only: the
// file holds the accounts' passwords). False when that fails; the file is
// then as it was.
bool WriteFileReplacing(const std::string& path, const std::string& bytes)
{
    try {
        ReplaceFileContent(path, bytes, FilePermissions::OwnerOnly);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    // The descriptor is closed when `file` goes out of scope, on every return.
    const UniqueFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return false;
    bytes.clear();
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(file.Get(), chunk, sizeof chunk);
        // A read interrupted by a signal is retried; any other error gives false, with `bytes`
        // holding only what came so far.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

// Gives false without touching `to` when `from` cannot be read, e.g. when there is no file to back
// up yet.
bool CopyFileReplacing(const std::string& from, const std::string& to)
{
    std::string bytes;
    return ReadWholeFile(from, bytes) && WriteFileReplacing(to, bytes);
}

// One attempt to read the file; false when it did not open or is too short.
bool ReadAttempt(const std::string& path, StoredConfiguration& stored)
{
    std::unique_ptr<TVRNFileStream> file;
    try {
        // Opened so other writers are shut out while it is read; a failure to open or a size under
        // 100 bytes returns false, the only cases that bring in the backup.
        file = TVRNFileStream::Create(path, kOpenRead | kShareDenyWrite);
        if (file->Size() < static_cast<std::int64_t>(kMinimumFileSize))
            return false;
    } catch (const std::exception&) {
        return false;
    }
    try {
        auto readLength = [&](std::uint16_t& length) {
            std::byte bytes[2];
            if (file->Read(bytes, 2) != 2)
                return false;
            length = static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[0])
                                                | std::to_integer<unsigned>(bytes[1]) << 8);
            return true;
        };
        std::uint16_t length = 0;
        // A zero or oversized block length ends the read with defaults but still returns true, so
        // the backup is not tried.
        if (!readLength(length) || length == 0 || length > kSettingsBlockSize)
            return true;
        SettingsBlock block{};
        const std::size_t got = file->Read(block.data(), length);
        // A short read still applies what arrived: with 100 of 135 bytes, the fields from offset
        // 100 on keep their defaults.
        ReadSettingsBlock(std::span(block).first(got), stored.settings);
        if (got < length)
            return true;
        for (;;) {
            // A zero length or one above the record size ends the account list.
            if (!readLength(length) || length == 0 || length > TUser::kRecordSize)
                break;
            TUser::Record record{};
            const std::size_t read = file->Read(record.data(), length);
            if (read == 0)
                break;  // a length with no record behind it adds no account
            auto user = std::make_shared<TUser>();
            // FromRecord gets only the bytes that arrived, so a cut-off last record still becomes
            // an account.
            user->FromRecord(std::span(record).first(read));
            stored.users.push_back(std::move(user));
        }
    } catch (const std::exception&) {
        // a read error ends the list; what was read stays
    }
    return true;
}

} // namespace

SettingsBlock EncodeSettingsBlock(const Settings& settings)
{
    SettingsBlock block{};
    block[Offset::ServerEnabled] = static_cast<std::byte>(settings.ServerEnabled ? 1 : 0);
    block[Offset::Reserved1] = static_cast<std::byte>(settings.Reserved1);
    block[Offset::VisibleAtStartup] = static_cast<std::byte>(settings.VisibleAtStartup ? 1 : 0);
    Put16(block, Offset::Port, settings.Port);
    PutBytes(block, Offset::Reserved5, settings.Reserved5);
    PutBytes(block, Offset::Reserved7, settings.Reserved7);
    PutBytes(block, Offset::Reserved30, settings.Reserved30);
    Put16(block, Offset::MaxLogEntries, settings.MaxLogEntries);
    block[Offset::BitrateIndex] = static_cast<std::byte>(static_cast<std::uint8_t>(settings.BitrateIndex));
    block[Offset::UPnPEnabled] = static_cast<std::byte>(settings.UPnPEnabled ? 1 : 0);
    const std::string stored = Scramble(settings.MasterPassword.substr(0, kPasswordCapacity), true);
    block[Offset::MasterPassword] = static_cast<std::byte>(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        block[Offset::MasterPassword + 1 + i] = static_cast<std::byte>(stored[i]);
    Put16(block, Offset::VTLimit, settings.VTLimit);
    Put16(block, Offset::FormatVersion, settings.FormatVersion);
    return block;
}

void ReadSettingsBlock(std::span<const std::byte> bytes, Settings& settings)
{
    // Starts from the encoding of the current values and copies the input over it, so decoding
    // every field afterwards changes only the fields the input covers.
    SettingsBlock block = EncodeSettingsBlock(settings);
    std::copy_n(bytes.begin(), std::min(bytes.size(), block.size()), block.begin());
    settings.ServerEnabled = Get8(block, Offset::ServerEnabled) != 0;
    settings.Reserved1 = Get8(block, Offset::Reserved1);
    settings.VisibleAtStartup = Get8(block, Offset::VisibleAtStartup) != 0;
    settings.Port = Get16(block, Offset::Port);
    GetBytes(block, Offset::Reserved5, settings.Reserved5);
    GetBytes(block, Offset::Reserved7, settings.Reserved7);
    GetBytes(block, Offset::Reserved30, settings.Reserved30);
    settings.MaxLogEntries = Get16(block, Offset::MaxLogEntries);
    // Stored as a signed byte: 0xFF reads back as -1.
    settings.BitrateIndex = static_cast<std::int8_t>(Get8(block, Offset::BitrateIndex));
    settings.UPnPEnabled = Get8(block, Offset::UPnPEnabled) != 0;
    settings.VTLimit = Get16(block, Offset::VTLimit);
    settings.FormatVersion = Get16(block, Offset::FormatVersion);
    settings.MasterPassword.clear();
    // Uses the FormatVersion just decoded, so a block too short to reach offset 133 keeps the
    // caller's version and decides by that.
    if (settings.FormatVersion > kMaxStoredFormatVersionWithoutPassword) {
        // Clamped to 15 so a damaged length byte cannot read past offset 130.
        const std::size_t length = std::min<std::size_t>(Get8(block, Offset::MasterPassword), kPasswordCapacity);
        std::string stored(length, '\0');
        for (std::size_t i = 0; i < length; ++i)
            stored[i] = static_cast<char>(Get8(block, Offset::MasterPassword + 1 + i));
        settings.MasterPassword = Scramble(stored, false);
    }
}

StoredConfiguration ReadConfigurationFile(const std::string& dataFolder)
{
    const std::string path = DataPath(dataFolder, kConfigurationFileName);
    StoredConfiguration stored;
    if (ReadAttempt(path, stored))
        return stored;
    // The copy's result is not checked: if it fails, the second attempt reads the same file again,
    // and a second failure leaves the defaults.
    CopyFileReplacing(DataPath(dataFolder, kConfigurationBackupName), path);
    // Reset so the retry starts from defaults.
    stored = StoredConfiguration{};
    ReadAttempt(path, stored);
    return stored;
}

bool WriteConfigurationFile(const std::string& dataFolder, const Settings& settings,
                            const std::vector<std::shared_ptr<TUser>>& users)
{
    const std::string path = DataPath(dataFolder, kConfigurationFileName);
    // Done before writing, so the backup holds the previous complete file.
    CopyFileReplacing(path, DataPath(dataFolder, kConfigurationBackupName));  // a failed copy is ignored

    Settings written = settings;
    // Always written as the current version, so the master password is stored and read back.
    written.FormatVersion = kFormatVersion;
    std::string bytes;
    // The exact final size: one length and the block, then one length and one record per account.
    bytes.reserve(2 + kSettingsBlockSize + users.size() * (2 + TUser::kRecordSize));
    // Each length takes two little-endian bytes, with the high byte masked to 8 bits.
    auto put16 = [&](std::size_t value) {
        bytes += static_cast<char>(value & 0xFF);
        bytes += static_cast<char>((value >> 8) & 0xFF);
    };
    put16(kSettingsBlockSize);
    const SettingsBlock block = EncodeSettingsBlock(written);
    bytes.append(reinterpret_cast<const char*>(block.data()), block.size());
    for (const auto& user : users) {
        put16(TUser::kRecordSize);
        const TUser::Record record = user->ToRecord();
        bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
    return WriteFileReplacing(path, bytes);
}

bool StoreAccount(const std::string& dataFolder, const TUser& account, std::optional<bool> upnp)
{
    // A missing or unreadable file yields defaults, so the write below stores those defaults with
    // whatever accounts were read and this account.
    StoredConfiguration stored = ReadConfigurationFile(dataFolder);
    if (upnp)
        stored.settings.UPnPEnabled = *upnp;
    UserList list;
    for (auto& user : stored.users)
        list.Add(std::move(user));
    // IndexOf gives a negative index when no account has this login; otherwise the old entry is
    // removed so the new one takes its place.
    const int index = list.IndexOf(account.Login);
    if (index >= 0)
        list.Remove(static_cast<std::size_t>(index));
    list.Add(std::make_shared<TUser>(account));
    std::vector<std::shared_ptr<TUser>> users;
    for (const auto& entry : list.Entries())
        users.push_back(entry.user);
    return WriteConfigurationFile(dataFolder, stored.settings, users);
}

} // namespace zd
