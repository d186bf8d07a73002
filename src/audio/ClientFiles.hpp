#pragma once

#include "audio/ClientFileRule.hpp"
#include "lib/posix/UniqueFileDescriptor.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zd {

// The client file rule (ClientFileRule.hpp) applied to the installation's
// drive map: every name a client sends (file queries, tag writes, preview
// targets) and every record name the library builder writes pass through
// here, so the two always agree on what a client reaches.

// The rule for the drive map as it is now: each mapped drive with the real
// path of its target, the operator's root drives (ZODAVIZI_ROOT_DRIVES, read
// by SetInstallationRoot) and the real path of the installation's data
// folder. Never throws apart from allocation.
ClientFileRule CurrentClientFileRule();

// True when a name a client sent may name a file: the Windows form with a
// root ("C:\...") on a drive the map knows and clients may reach. A native
// path, a relative or drive-relative name, a UNC name, an unmapped drive or
// a drive that maps the file-system root without the operator's word names
// no file for a client. Never throws apart from allocation.
bool IsClientFileName(std::string_view markedName);

// The real path (every link resolved) of the regular file that a client's
// name reaches for that reach; nullopt when the name is no client file name,
// the file is missing or no regular file, or the rule refuses its real path.
// Answers only: opening goes through OpenClientFile, which checks again what
// it opened. Never throws apart from allocation.
std::optional<std::string> ClientRealPath(std::string_view markedName, FileReach reach);

// Opens the file at realPath (from ClientRealPath) with the open flags
// (access and O_NONBLOCK; never creates) so that what is opened is what the
// rule allows, whatever changes on the way meanwhile: a handle on the path
// that follows no final link comes first, the file behind it must be a
// regular file whose real path, read back from the handle, the rule still
// allows, and only that very file is then opened (reopened through the
// handle), so no device or FIFO is ever opened and no link swapped in after
// the check is followed. Needs /proc (fails closed without it). An empty
// descriptor with errno set on failure (ENOENT when the rule refuses).
// noexcept apart from allocation.
UniqueFileDescriptor OpenClientFile(const std::string& realPath, int flags, FileReach reach);

// The real path of the file an open descriptor holds, read back from the
// system (/proc/self/fd); nullopt when it cannot be told. noexcept apart
// from allocation.
std::optional<std::string> RealPathOfDescriptor(int descriptor);

} // namespace zd
