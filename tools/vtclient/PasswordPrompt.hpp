#pragma once

#include <optional>
#include <string>

namespace zd::vtclient {

// Asks for the password on the terminal (standard input and error both a
// terminal), with echo off while it is typed. nullopt when there is no
// terminal or the input ended. Never throws apart from allocation.
std::optional<std::string> PromptPassword(const std::string& user);

} // namespace zd::vtclient
