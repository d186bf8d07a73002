#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zd {

// Whom a file is opened for: the server's own work (any name, native paths
// included), or a name a client sent, which reaches only what the client
// file rule allows, for reading or for writing.
enum class FileReach { Server, ClientRead, ClientWrite };

// What a client's name may reach, judged on real paths (every link
// resolved), so that the server and the library builder agree:
// - the file lies beneath the real path of a drive clients may reach: every
//   mapped drive except one whose target is the file-system root ("/", as
//   Wine's "z:"), unless the operator named that drive;
// - it is none of the server's own files: in the data folder "ZODavizi.*",
//   "cert.pem" and "key.pem"; anywhere, journals and temporary files (names
//   ending in ".zdjournal", ".zdpart", ".tmp" or ".tmp" and digits);
// - a write reaches only an audio file, by the real file's extension.
// A value type; pure (touches no file).
class ClientFileRule {
public:
    struct Drive {
        char Letter = 'c';    // lower case
        std::string RealRoot; // real path of the drive's target, "/" for the root
    };

    // drives: the mapped drives with the real paths of their targets;
    // rootDrivesNamed: lower-case letters of drives mapping "/" that the
    // operator opened to clients; realDataFolder: the real path of the
    // server's data folder ("" when none). noexcept apart from allocation.
    ClientFileRule(std::vector<Drive> drives, std::string_view rootDrivesNamed, std::string realDataFolder);

    // True when clients may reach the drive of that letter (any case).
    bool ReachesDrive(char letter) const noexcept;

    // True when a client may reach the file at realPath (an absolute real
    // path) for that reach; always true for FileReach::Server. noexcept
    // apart from allocation.
    bool Allows(std::string_view realPath, FileReach reach) const;

    // The name a client uses for the file at realPath ("C:\Cadmora\a.mp3",
    // marked when it has bytes above 0x7F), through the deepest reachable
    // drive that holds it; nullopt when a client may not read it. noexcept
    // apart from allocation.
    std::optional<std::string> ClientName(std::string_view realPath) const;

    // True for the server's own files and its journals and temporary files
    // (see above). noexcept apart from allocation.
    bool IsServerFile(std::string_view realPath) const;

private:
    // The reachable drive whose root holds realPath most deeply.
    const Drive* DriveHolding(std::string_view realPath) const noexcept;

    std::vector<Drive> reachable_;
    std::string dataFolder_;
};

} // namespace zd
