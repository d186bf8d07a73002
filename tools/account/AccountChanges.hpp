#pragma once

// The account fields of zodavizi-account's command line as a change in the
// console's JSON form (docs/admin-api.md), so the same change goes through
// the API while the server runs and into the file while it does not.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace zd::tools {

// A day list such as "mon-fri", "sat,sun", "all" or "none" as 7 switches,
// Monday first. Throws std::invalid_argument naming what it cannot read.
nlohmann::json ParseDays(std::string_view text);

// Adds an hours range such as "mon-fri 06-10" (hours 6 to 9 on Monday to
// Friday), "sat 0-24", "all" or "none" to the 7 texts of 24 "0"/"1" in
// `hours`. Throws std::invalid_argument.
void AddHours(std::string_view text, nlohmann::json& hours);

// The API name of a permission given as its API name or the window's
// caption words ("fullInsert", "full-insert", "Full Insertion and
// Editing"), letter case ignored. Throws std::invalid_argument listing the
// names.
std::string PermissionNamed(std::string_view text);

} // namespace zd::tools
