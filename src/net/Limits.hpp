#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// Every time-out and limit of a connection, in one place. Each says where
// its number comes from; change one here and every user follows.
namespace zd::limits {

using namespace std::chrono_literals;

// The read time-out a connection has at accept and goes back to after
// every command that lowers it: one hour, the command reader's own value.
inline constexpr std::chrono::milliseconds kReadTimeout = 3600000ms;

// Socket keep-alive set at accept: idle time before the first probe and
// the interval between probes, both 10000 ms as the listener has them.
inline constexpr std::chrono::seconds kKeepAliveIdle = 10s;
inline constexpr std::chrono::seconds kKeepAliveInterval = 10s;

// The longest line a connection accepts (a CR before the LF not counted):
// the command reader's maximum of 16384 bytes. "FileCheck=" alone reads its
// announced list with a longer one.
inline constexpr std::size_t kMaxLineLength = 16384;

// The read time-out while a "WritePLG=" body is awaited: the longest wait
// for its next bytes, 30000 ms.
inline constexpr std::chrono::milliseconds kPlaylistBodyTimeout = 30000ms;

// The read time-out while the "FileCheck=" list line is awaited: 30000 ms.
inline constexpr std::chrono::milliseconds kFileCheckTimeout = 30000ms;

// The read time-out while an upload's bytes are awaited: 60000 ms.
inline constexpr std::chrono::milliseconds kUploadTimeout = 60000ms;

// The read time-out for the rest of an HTTP preview request once its first
// line was recognised: 10000 ms, also the longest wait for a header line.
inline constexpr std::chrono::milliseconds kHttpRequestTimeout = 10000ms;

// The pause after the switch to TLS before the user name is read: 50 ms,
// which clients of the login exchange expect.
inline constexpr std::chrono::milliseconds kPauseAfterTls = 50ms;

// Bytes read from a socket in one step: one TLS record's worth, so a read
// rarely needs two system calls for a record.
inline constexpr std::size_t kReadChunk = 16384;

// Bytes handed to TLS per write: four records, so a large block (a playlist
// download) is encrypted and sent piece by piece and never waits encrypted
// in memory whole.
inline constexpr std::size_t kTlsWriteChunk = 65536;

// Bytes of an upload received and written per step: uploads stream to the
// file and are never held in memory whole.
inline constexpr std::size_t kUploadChunk = 65536;

// The pause of the accepting thread after accept ran out of descriptors or
// memory, so that connections ending meanwhile can free some: 100 ms, short
// enough that a waiting client hardly notices.
inline constexpr std::chrono::milliseconds kAcceptRetryPause = 100ms;

// The limits that keep an open port safe: every client byte may be hostile,
// so nothing a peer does may hold a thread, a descriptor or memory for long.

// A connection must have logged in (the TLS handshake included) within 30 s
// of its accept, or it is closed: a real client needs well under a second.
// After "OK" the hour of kReadTimeout applies. A wait the server imposes on
// a failed login (below) is added to it.
inline constexpr std::chrono::seconds kLoginTime = 30s;

// Connections not yet logged in: at most 8 from one address (a ninth is
// closed at once) and 64 in all. When a new one comes to 64 waiting, the
// address that holds the largest share of them loses the one that has
// waited longest without coming further: an attacker's idle connections go,
// not the one login of a presenter's address. One that has sent nothing
// counts as having waited 2 s longer than it has, so a silent flood goes
// before connections that talk, while a real client, whose first line
// comes within a round trip, is not taken for one.
inline constexpr std::size_t kMaxPendingPerAddress = 8;
inline constexpr std::size_t kMaxPendingConnections = 64;
inline constexpr std::chrono::seconds kSilentHandicap = 2s;

// Deadlines per stage of the login, within kLoginTime. A real client sends
// "Login" as soon as it is connected, and its name and password within
// milliseconds of the TLS handshake; 5 s is many round trips of the slowest
// link. A connection that sends nothing for 5 s after its accept, or nothing
// inside TLS for 5 s after the handshake, is closed: idle connections turn
// over every 5 s, so an attacker must open them ever faster to keep the
// waiting room full. Plain bytes before TLS (the handshake, an HTTP preview
// request) have no deadline of their own.
inline constexpr std::chrono::seconds kSilentTime = 5s;
inline constexpr std::chrono::seconds kEncryptedSilentTime = 5s;

// Connections of any kind: at most 512, far more than a station's
// presenters and previews, far fewer than the process's descriptors.
inline constexpr std::size_t kMaxConnections = 512;

// Reaching a connection limit is logged at most once a minute, with the
// count of connections refused or closed since the last line.
inline constexpr std::chrono::seconds kLimitReportInterval = 60s;

// Failures from one address (a failed TLS handshake, a failed login, any
// other error of a connection that has not logged in) reach the activity
// log in full at most 5 times a minute, and at most 30 such lines a minute
// from all addresses together; the rest are counted and summed up once a
// minute, one line per address and kind ("12 more failed logins from
// 127.0.0.2"). 64 addresses are summed up one by one each minute; failures
// from further ones go into one line for "other addresses". So a flood of
// failures writes a few dozen lines a minute, not one per connection, and
// the operator's own lines stay in the window's log.
inline constexpr std::chrono::seconds kFailureSummaryInterval = 60s;
inline constexpr std::size_t kFailureLinesPerAddress = 5;
inline constexpr std::size_t kFailureLinesPerMinute = 30;
inline constexpr std::size_t kFailureAddresses = 64;

// Texts a client chooses are cut to their field's length in log lines,
// with a mark that they were cut: user names to 15 characters (an account's
// login holds no more), the client's identification to 64 (far more than a
// program name and version), file names to 260 (the longest name a command
// takes).
inline constexpr std::size_t kLogUserNameLength = 15;
inline constexpr std::size_t kLogClientInfoLength = 64;
inline constexpr std::size_t kLogFileNameLength = 260;

// How often the listener looks for connections past their login time.
inline constexpr std::chrono::milliseconds kLoginCheckInterval = 500ms;

// Every write to a client: a peer that takes no byte for 60 s (it stopped
// reading, or a preview player paused that long) is dropped.
inline constexpr std::chrono::seconds kWriteTimeout = 60s;

// Failed logins per address: from the 5th failure within 10 minutes on,
// each further attempt waits before its answer, 1 s doubling up to 30 s; a
// success clears the address. The 16 latest failures are all that reach the
// longest wait; 4096 addresses are remembered at most.
inline constexpr std::size_t kLoginFailuresBeforeDelay = 5;
inline constexpr std::chrono::minutes kLoginFailureWindow = 10min;
inline constexpr std::chrono::milliseconds kLoginFirstDelay = 1000ms;
inline constexpr std::chrono::milliseconds kLoginLongestDelay = 30000ms;
inline constexpr std::size_t kLoginFailuresKept = 16;
inline constexpr std::size_t kLoginThrottleAddresses = 4096;

// The largest "WritePLG=" body accepted: 64 MiB, hundreds of times a day's
// playlist, so the body (held whole for the merge) bounds the memory a
// client can make the server take.
inline constexpr std::size_t kMaxPlaylistBody = std::size_t{64} << 20;

// The budgets of one account: no presenter, nor anyone holding one's
// password, can take more than these of what all share.

// Preview streams open at once per account: 4. A player plays one at a
// time; a few more cover a seek that opens the next before the last has
// gone. The next one is answered 503.
inline constexpr std::size_t kMaxPreviewsPerAccount = 4;

// What the kernel may hold for a preview unsent: 32 KiB (the kernel doubles
// it for its bookkeeping). A client that stops reading then stops the
// sender within seconds, and the write time-out counts from there, where a
// send buffer grown to megabytes kept a stalled player's slot for minutes.
// Two seconds of the highest preview rate, far above what pacing needs.
inline constexpr int kPreviewSendBuffer = 32768;

// The largest playlist a save may leave: 64 MiB, the largest body, hundreds
// of times a day's playlist. A save whose result would be larger fails with
// the write error and leaves the playlist as it was; a playlist already
// larger is not opened for saving.
inline constexpr std::size_t kMaxPlaylistSize = std::size_t{64} << 20;

// The largest upload ("WriteVT=", "WritePL="): 256 MiB, hours of the best
// audio a voice track is recorded in. A larger count is refused with the
// write error before any byte is accepted.
inline constexpr std::int64_t kMaxUploadSize = std::int64_t{256} << 20;

// Free space an upload or a save must leave on its file system: 512 MiB, so
// the scheduler and the playout system always find room for their own
// files. Refused with the write error before a byte is written. The
// environment variable ZODAVIZI_FREE_SPACE_RESERVE (bytes) replaces it.
inline constexpr std::uint64_t kFreeSpaceReserve = std::uint64_t{512} << 20;

// Matches one search returns at most: 20,000, more than any client shows.
// A search stops there; the stop is logged.
inline constexpr std::size_t kMaxSearchMatches = 20000;

} // namespace zd::limits
