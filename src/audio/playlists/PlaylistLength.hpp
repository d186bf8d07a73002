#pragma once

#include <cstdint>
#include <string>

namespace zd {

class TVRNFileStream;

// Play lengths of playlist files: the sum of the entries' lengths, taken from
// the lengths written in the list or, where none is written, from the
// entries' own files through the duration facade. Entries are resolved
// against the list's folder. Nested lists are followed down to
// MaxPlaylistDepth; a list never descends into a list already on its path
// (one that names itself, or two that name each other): such an entry counts
// -1, as an unreadable one does.

// Deepest nesting of playlists that is followed.
inline constexpr int MaxPlaylistDepth = 8;

// Most nested lists read for one list, however they branch (lists that name
// many lists that name many lists would otherwise cost their product);
// further ones count -1.
inline constexpr int MaxNestedLists = 256;

// Length in ms of an ".m3u" list of that marked name; 0 when none (an
// unreadable or empty list). noexcept apart from allocation.
std::int64_t ReadM3U(const std::string& markedName);

// Length in ms of a ".pls" list; read as an M3U list when it has no "File1"
// line. noexcept apart from allocation.
std::int64_t ReadPLS(const std::string& markedName);

// The duration-facade readers (the stream is not used: the list is read whole).
std::int64_t M3UDurationOf(const std::string& markedName, TVRNFileStream* stream);
std::int64_t PLSDurationOf(const std::string& markedName, TVRNFileStream* stream);

} // namespace zd
