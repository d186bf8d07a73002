/*
 * Converts accounts between their stored 8-bit form and the admin API's JSON. ToUtf8 and FromUtf8
 * pass text between the code page and UTF-8 by way of wide text. AccountToJson reads a TUser
 * through a UserControls snapshot, and AccountVersion hashes the stored record so callers can
 * detect edits made in the meantime. ApplyAccountJson checks a request body one field at a time
 * and writes only the fields that are present into a UserControls, which the caller then copies
 * back onto the account. Each rejection is an ApiError carrying an HTTP status.
 */
#include "admin/AccountJson.hpp"

#include "admin/ApiError.hpp"
#include "common/CodePage.hpp"
#include "common/Texts.hpp"
#include "common/Translate.hpp"
#include "server/TUser.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace zd {

namespace {

using nlohmann::json;

// The order must match Permission and UserControls::Permissions. PermissionName casts the enum to
// an index into this array, and both JSON directions use array positions.
constexpr std::array<std::string_view, kPermissionCount> kPermissionNames{
    "vtMarkersOnly", "moveTracks", "fullInsert", "spotDelete", "separation",
    "timingTool", "localTracks", "dsp", "limitVT"};

const json& Field(const json& body, const char* name, json::value_t type)
{
    // at() throws when the key is absent, so every caller here checks contains() first.
    const json& value = body.at(name);
    // The value's type has to equal `type` exactly; for example, a number given for "name" is
    // rejected with 400.
    const bool ok = value.type() == type || (type == json::value_t::boolean && value.is_boolean());
    if (!ok)
        throw ApiError(400, std::string("\"") + name + "\" has the wrong type");
    return value;
}

std::string TextField(const json& body, const char* name)
{
    // Non-UTF-8 bytes give a 400 from FromUtf8 instead of being stored as raw bytes.
    return FromUtf8(Field(body, name, json::value_t::string).get<std::string>());
}

// `name` is used only in the error text, so each entry of "days" is reported as "days" without its
// position.
bool Switch(const json& value, const std::string& name)
{
    if (!value.is_boolean())
        throw ApiError(400, "\"" + name + "\" must be true or false");
    return value.get<bool>();
}

} // namespace

std::string ToUtf8(std::string_view text)
{
    // Unlike FromUtf8, this direction has no failure case: any bytes are turned into wide text
    // before being encoded as UTF-8.
    return WideToUtf8(Utf8OrAnsiToWide(text));
}

std::string FromUtf8(std::string_view utf8)
{
    const auto wide = Utf8ToWide(utf8);
    // An empty optional marks input that cannot be decoded. It becomes a 400 before any code-page
    // conversion is attempted.
    if (!wide)
        throw ApiError(400, "text is not UTF-8");
    return WideToAnsi(*wide);
}

std::string_view PermissionName(Permission permission) noexcept
{
    // There is no range check here; `permission` must be one of the kPermissionCount values.
    return kPermissionNames[static_cast<std::size_t>(permission)];
}

std::string AccountVersion(const TUser& user)
{
    // FNV-1a over the stored record: cheap, and two records that differ in
    // any byte get different versions but for a negligible chance.
    const TUser::Record record = user.ToRecord();
    // These are the 64-bit FNV-1a offset basis and prime. The multiplication wraps modulo 2^64
    // because the arithmetic is unsigned.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const std::byte byte : record) {
        hash ^= static_cast<std::uint8_t>(byte);
        hash *= 1099511628211ULL;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(16, '0');
    // Nibbles are written from the last character backwards, so the text is always 16 lowercase
    // hex digits, most significant first, with leading zeros kept. For example, a hash of 0x1f
    // gives "000000000000001f".
    for (int i = 15; i >= 0; --i, hash >>= 4)
        text[static_cast<std::size_t>(i)] = kHex[hash & 0x0F];
    return text;
}

json AccountToJson(const TUser& user)
{
    // The account is read through UserControls, the same view ApplyAccountJson writes, so the JSON
    // fields match in both directions.
    const UserControls controls = UserControls::From(user);
    json account;
    account["login"] = ToUtf8(controls.Login);
    account["version"] = AccountVersion(user);
    account["enabled"] = controls.Enabled;
    account["password"] = ToUtf8(controls.Password);
    account["name"] = ToUtf8(controls.UserName);
    account["restrictIP"] = ToUtf8(controls.RestrictIP);
    std::vector<std::string> categories;
    // Categories are stored as one ";"-joined text. Pieces that are empty after trimming are left
    // out, and the names that are kept are not trimmed.
    BreakAtChar(categories, controls.Categories, ';');
    json names = json::array();
    for (const std::string& name : categories) {
        if (!TrimText(name).empty())
            names.push_back(ToUtf8(name));
    }
    account["categories"] = names;
    account["excludeCategories"] = controls.Excluded;
    json permissions = json::object();
    for (std::size_t i = 0; i < kPermissionCount; ++i)
        permissions[std::string(kPermissionNames[i])] = controls.Permissions[i];
    account["permissions"] = permissions;
    account["days"] = controls.Days;
    json hours = json::array();
    for (std::size_t day = 0; day < 7; ++day) {
        std::string row(24, '0');
        for (std::size_t hour = 0; hour < 24; ++hour)
            row[hour] = controls.Hours[day * 24 + hour] ? '1' : '0';
        hours.push_back(row);
    }
    account["hours"] = hours;
    return account;
}

// Fields are applied in order while the controls are being changed. A throw can therefore leave
// `controls` partly updated, which is why callers pass a copy and copy it back only on success.
void ApplyAccountJson(const json& body, UserControls& controls)
{
    if (!body.is_object())
        throw ApiError(400, "the body must be a JSON object");
    if (body.contains("enabled"))
        controls.Enabled = Switch(body["enabled"], "enabled");
    if (body.contains("password"))
        controls.Password = TextField(body, "password");
    if (body.contains("name"))
        controls.UserName = TextField(body, "name");
    if (body.contains("restrictIP"))
        controls.RestrictIP = TextField(body, "restrictIP");
    if (body.contains("excludeCategories"))
        controls.Excluded = Switch(body["excludeCategories"], "excludeCategories");
    if (body.contains("categories")) {
        const json& names = body["categories"];
        if (!names.is_array())
            throw ApiError(400, "\"categories\" must be a list of names");
        // Each name is checked and then joined with ";", so ["Rock","Pop"] becomes "Rock;Pop". A
        // ";" inside a name would split it when read back, so it is refused.
        std::string text;
        for (const json& name : names) {
            if (!name.is_string())
                throw ApiError(400, "\"categories\" must be a list of names");
            const std::string converted = FromUtf8(name.get<std::string>());
            if (converted.find(';') != std::string::npos || TrimText(converted).empty())
                throw ApiError(400, "a category name is empty or holds \";\"");
            if (!text.empty())
                text += ';';
            text += converted;
        }
        // The length is checked after joining, separators included; ["Rock","Pop"] counts as 8
        // characters.
        if (text.size() > TUser::kCategoriesCapacity)
            throw ApiError(422, Tr("Too many categories selected") + ": "
                                    + Tr("The category names are limited to 255 characters."));
        controls.Categories = text;
    }
    if (body.contains("permissions")) {
        const json& permissions = body["permissions"];
        if (!permissions.is_object())
            throw ApiError(400, "\"permissions\" must be an object of switches");
        // Switches not named in the body keep their values. Each name is found by a linear search,
        // and an unknown name throws after any earlier names have already been applied.
        for (const auto& [name, value] : permissions.items()) {
            std::size_t index = 0;
            while (index < kPermissionCount && kPermissionNames[index] != name)
                ++index;
            if (index == kPermissionCount)
                throw ApiError(400, "unknown permission \"" + name + "\"");
            controls.Permissions[index] = Switch(value, name);
        }
    }
    if (body.contains("days")) {
        const json& days = body["days"];
        // There must be exactly 7 entries, each of them a boolean.
        if (!days.is_array() || days.size() != 7)
            throw ApiError(400, "\"days\" must be a list of 7 switches, Monday first");
        for (std::size_t day = 0; day < 7; ++day)
            controls.Days[day] = Switch(days[day], "days");
    }
    if (body.contains("hours")) {
        const json& hours = body["hours"];
        if (!hours.is_array() || hours.size() != 7)
            throw ApiError(400, "\"hours\" must be 7 texts of 24 \"0\" or \"1\"");
        for (std::size_t day = 0; day < 7; ++day) {
            // A non-string entry becomes an empty text, so it fails the length check below with
            // the same message.
            const std::string row = hours[day].is_string() ? hours[day].get<std::string>() : std::string();
            // A row must be exactly 24 characters of "0" and "1"; for example, a row with one "2"
            // or with 23 characters is a 400.
            if (row.size() != 24 || row.find_first_not_of("01") != std::string::npos)
                throw ApiError(400, "\"hours\" must be 7 texts of 24 \"0\" or \"1\"");
            for (std::size_t hour = 0; hour < 24; ++hour)
                controls.Hours[day * 24 + hour] = row[hour] == '1';
        }
    }
}

} // namespace zd
