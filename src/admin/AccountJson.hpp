#pragma once

#include "server/UserControls.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace zd {

class TUser;

// The 8-bit text of an account, a setting or a log line as UTF-8 (as the
// window shows it), and back (characters the code page lacks become "?").
// Never throw apart from allocation; FromUtf8 throws ApiError 400 for bytes
// that are not UTF-8.
std::string ToUtf8(std::string_view text);
std::string FromUtf8(std::string_view utf8);

// The permission switches by their API names ("vtMarkersOnly",
// "moveTracks", "fullInsert", "spotDelete", "separation", "timingTool",
// "localTracks", "dsp", "limitVT"), in the order of Permission.
std::string_view PermissionName(Permission permission) noexcept;

// The version of an account's stored fields: it changes whenever any of
// them does, whoever changed it (window, console, tool). noexcept.
std::string AccountVersion(const TUser& user);

// The account as the API shows it: login, version, enabled, password, name,
// restrictIP, categories (names list), excludeCategories, permissions
// (object of switches), days (7, Monday first) and hours (7 texts of 24
// "0"/"1", hour 0 first). Never throws apart from allocation.
nlohmann::json AccountToJson(const TUser& user);

// Applies the fields present in `body` onto the controls (the others stay);
// "login" and "version" are not read here. Throws ApiError 400 for a field
// of the wrong type or shape, an unknown permission name, a category name
// holding ";", and 422 for categories longer than 255 characters together.
void ApplyAccountJson(const nlohmann::json& body, UserControls& controls);

} // namespace zd
