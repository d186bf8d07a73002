#pragma once

#include <cstdint>
#include <string>

namespace zd::vtclient {

// What a reply means, for people (--explain). Each returns the reply with a
// label after it ("Fail: wrong name or password"); an unknown reply is
// returned as it is. Never throw apart from allocation.

// The login reply: "OK", "Fail", "Disabled", "Bad IP", "001".
std::string ExplainLogin(const std::string& reply);
// "Exists=": "1" or "0".
std::string ExplainExists(const std::string& reply);
// One line of "FileCheck=": "0,0,0,0", "", or duration, cue, segue, intro.
std::string ExplainFileCheckLine(const std::string& line);
// "WriteTag=": "OK" or "Fail".
std::string ExplainWriteTag(const std::string& reply);
// A reply of a playlist command ("-1", "OK" ...).
std::string ExplainPlaylistReply(const std::string& reply);
// A packed DOS date-time as "YYYY-MM-DD HH:MM:SS"; "invalid" when it is not
// one.
std::string DosTimeText(std::int64_t packed);

} // namespace zd::vtclient
