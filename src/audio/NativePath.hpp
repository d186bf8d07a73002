#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zd {

// The file layer's name mapping. Names keep the Windows form the scheduler
// uses ("C:\Cadmora\Playlists\0101.plg") and become native paths here:
//  1. marked text to UTF-8, every "\" to "/";
//  2. a drive "X:" is looked up in the drive map, the folder "dosdevices/"
//     (entries "c:", "d:" ..., links or folders) in the installation root or
//     the nearest folder above it; an unmapped drive names no file;
//  3. where the path does not exist as written, each component is matched
//     without regard to letter case; components that match nothing are kept
//     as written (so a new file is made in the existing folder).
// "." and ".." of a drive path are resolved by name and never climb above
// the drive's root. A native absolute path ("/srv/...") skips step 2.
// UNC names ("\\server\share\...") are not supported and name no file.

// Sets the installation root (the native RootFolder) and finds its drive
// map; an empty root clears the map. Also reads the operator's list of
// drives that map the file-system root and that clients may still reach
// (the environment variable ZODAVIZI_ROOT_DRIVES, its letters: "z" or "Z:").
// Safe from any thread; the server calls it at start-up, tests on
// temporary folders. noexcept apart from allocation.
void SetInstallationRoot(const std::string& rootFolder);

// The drive map folder found by SetInstallationRoot ("" when none).
std::string DriveMapFolder();

// The installation root given to SetInstallationRoot, absolute, without a
// trailing "/" ("" when none).
std::string InstallationRoot();

// The lower-case letters of ZODAVIZI_ROOT_DRIVES as SetInstallationRoot
// read it ("" when unset).
std::string RootDrivesNamedByOperator();

// One drive of the map: its lower-case letter and the native path of its
// entry in the map folder ("<map>/c:"), a folder or a link to one.
struct MappedDrive {
    char Letter = 'c';
    std::string Entry;
};

// The drives of the map, by letter; empty when there is no map. Never
// throws apart from allocation.
std::vector<MappedDrive> MappedDrives();

// The native path of a marked name; nullopt when it names no file (empty,
// unmapped drive, UNC). Never throws apart from allocation.
std::optional<std::string> NativePathOf(std::string_view markedName);

// The Windows form ("C:\Cadmora\Music\a.mp3") of a native absolute path,
// through the drive whose folder holds it (the deepest such folder when
// several do); marked text when the name has bytes above 0x7F. nullopt when
// no drive of the map reaches the path. Never throws apart from allocation.
std::optional<std::string> DriveNameOf(const std::string& nativePath);

// The form of a UTF-8 name that compares without regard to letter case, as
// names do on the station's Windows drives; the name as it is when it is
// not valid UTF-8. Never throws apart from allocation.
std::string FoldCase(std::string_view utf8);

} // namespace zd
