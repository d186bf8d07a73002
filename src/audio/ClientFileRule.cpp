/*
 * Decides, on real paths only, whether a client's name may reach a file, and turns a reachable
 * real path into the drive-letter name a client uses. The constructor filters the drive list once,
 * so every later query scans only reachable_. Allows chains the path-shape check, the deepest
 * holding drive and the server-file test. ClientName reuses DriveHolding to pick the letter and
 * the prefix to strip. Nothing here touches the file system.
 */
#include "audio/ClientFileRule.hpp"

#include "audio/FileDuration.hpp"
#include "audio/TempFiles.hpp"
#include "audio/playlists/PlaylistJournal.hpp"
#include "common/MarkedText.hpp"
#include "common/Texts.hpp"

#include <algorithm>

namespace zd {

namespace {

std::string WithoutTrailingSlash(std::string path)
{
    // A lone "/" is kept so the file-system root survives; "/music//" becomes "/music".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// True when path lies strictly beneath root (both real and absolute).
bool Beneath(std::string_view path, std::string_view root) noexcept
{
    if (root == "/")
        return path.size() > 1 && path[0] == '/';
    // The separator check after the prefix stops root "/mnt/c" from holding "/mnt/cd/x". The +1
    // means at least one character must follow that slash, so "/mnt/c/" is not beneath "/mnt/c".
    return path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/';
}

// An absolute path without empty, "." or ".." components: what a real path
// looks like. Anything else is refused rather than judged.
bool LooksReal(std::string_view path) noexcept
{
    if (path.size() < 2 || path[0] != '/' || path.back() == '/')
        return false;
    // Walks the components between slashes. start may equal path.size() so that the part after the
    // last slash is checked too; "/a//b" fails on the empty part between its slashes.
    for (std::size_t start = 1; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// ".tmp" at the end, or ".tmp" followed by digits only (a temporary file
// named after the writer's process).
bool EndsAsTemporary(std::string_view lowerName) noexcept
{
    // rfind takes the last ".tmp", so "a.tmp.mp3" is not temporary (".mp3" has non-digits) while
    // "a.tmp1234" and "a.tmp" are (an empty rest passes all_of).
    const auto at = lowerName.rfind(".tmp");
    if (at == std::string_view::npos)
        return false;
    const std::string_view rest = lowerName.substr(at + 4);
    return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

ClientFileRule::ClientFileRule(std::vector<Drive> drives, std::string_view rootDrivesNamed, std::string realDataFolder)
    : dataFolder_(realDataFolder.empty() ? std::string() : WithoutTrailingSlash(std::move(realDataFolder)))
{
    for (Drive& drive : drives) {
        // Letters are lowered here so ReachesDrive can compare them and ClientName can compute the
        // upper case from 'a'.
        drive.Letter = AsciiLower(drive.Letter);
        drive.RealRoot = WithoutTrailingSlash(std::move(drive.RealRoot));
        // An empty or relative target is skipped, since Beneath only compares absolute prefixes.
        if (drive.RealRoot.empty() || drive.RealRoot[0] != '/')
            continue;
        // An empty rootDrivesNamed finds nothing, so every drive mapping "/" is dropped.
        if (drive.RealRoot == "/" && rootDrivesNamed.find(drive.Letter) == std::string_view::npos)
            continue; // the whole file system: only when the operator says so
        reachable_.push_back(std::move(drive));
    }
}

bool ClientFileRule::ReachesDrive(char letter) const noexcept
{
    const char lower = AsciiLower(letter);
    return std::any_of(reachable_.begin(), reachable_.end(), [lower](const Drive& d) { return d.Letter == lower; });
}

const ClientFileRule::Drive* ClientFileRule::DriveHolding(std::string_view realPath) const noexcept
{
    const Drive* best = nullptr;
    // The longest root wins: with drives on "/mnt" and "/mnt/c", "/mnt/c/a.mp3" goes to the
    // second, and ClientName strips the deeper prefix.
    for (const Drive& drive : reachable_)
        if (Beneath(realPath, drive.RealRoot) && (best == nullptr || drive.RealRoot.size() > best->RealRoot.size()))
            best = &drive;
    return best;
}

bool ClientFileRule::IsServerFile(std::string_view realPath) const
{
    const auto slash = realPath.rfind('/');
    // A path without a slash has an empty folder, which never equals a non-empty data folder, so
    // only the suffix tests apply to it.
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : realPath.substr(0, slash);
    const std::string name = AsciiLower(slash == std::string_view::npos ? realPath : realPath.substr(slash + 1));
    // The tests run on the lowered name, so any letter case of the "zodavizi." prefix or of
    // "CERT.PEM" in the data folder counts.
    if (!dataFolder_.empty() && folder == dataFolder_
        && (name.starts_with("zodavizi.") || name == "cert.pem" || name == "key.pem"))
        return true;
    return name.ends_with(kJournalSuffix) || name.ends_with(kTempSuffix) || EndsAsTemporary(name);
}

bool ClientFileRule::Allows(std::string_view realPath, FileReach reach) const
{
    // Server reach skips every check, the path-shape check included.
    if (reach == FileReach::Server)
        return true;
    if (!LooksReal(realPath) || DriveHolding(realPath) == nullptr || IsServerFile(realPath))
        return false;
    // Reads need no particular extension; writes need a known audio extension on the real path.
    return reach != FileReach::ClientWrite || IsKnownAudioExtension(realPath);
}

std::optional<std::string> ClientFileRule::ClientName(std::string_view realPath) const
{
    const Drive* drive = DriveHolding(realPath);
    // DriveHolding runs first only to obtain the letter and the root; Allows repeats it along with
    // the other checks.
    if (drive == nullptr || !Allows(realPath, FileReach::ClientRead))
        return std::nullopt;
    // The letter is lower case by construction, so 'c' gives 'C'.
    std::string name(1, static_cast<char>(drive->Letter - 'a' + 'A'));
    name += ':';
    // For a root drive the whole path, leading slash included, follows "C:". Otherwise the root
    // prefix is dropped and the slash after it stays: root "/srv/music" and path
    // "/srv/music/a/b.mp3" give "C:\a\b.mp3".
    const std::string_view rest = drive->RealRoot == "/" ? realPath : realPath.substr(drive->RealRoot.size());
    for (const char c : rest)
        name += c == '/' ? '\\' : c;
    return MarkIfHigh(name);
}

} // namespace zd
