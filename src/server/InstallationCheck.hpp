#pragma once

#include <string>
#include <vector>

namespace zd {

// The main text the server shows, and the tools print, when an installation
// root holds no readable scheduler installation.
std::string InstallationRequiredText();

// Why rootFolder (native, ending in "/") holds no scheduler installation, one
// line each for people: the root tried (givenOnCommandLine: named by -a,
// otherwise the folder above the program's), the folder or the file
// "Data/VRNCadmora.dat" that is missing or unreadable and why, or the values
// its first line lacks; and, when the folder is a Wine prefix (it holds
// drive_c/ or dosdevices/) or the data folder itself, which folder to pass
// instead. Empty when the file opens and holds every value the server keeps.
// Reads the file system only; never throws apart from allocation.
std::vector<std::string> InstallationProblems(const std::string& rootFolder, bool givenOnCommandLine);

// Lines to print before a tool ends on a failed check: the main text, then
// each problem indented. Never throws apart from allocation.
std::string InstallationProblemText(const std::vector<std::string>& problems);

// What a started installation lacks for its file commands, one log line
// each ("**** " first): no drive map (dosdevices/) for rootFolder, or the
// scheduler's playlist, playlist-output and voice-track folders naming no
// existing folder. Uses the current scheduler settings and the drive map set
// by SetInstallationRoot. Never throws apart from allocation.
std::vector<std::string> InstallationWarnings(const std::string& rootFolder);

} // namespace zd
