// /api/v1/settings: the Options page's controls, read and changed through
// the page object on the main thread, then saved.

#include "admin/AccountJson.hpp"
#include "admin/AdminConsole.hpp"
#include "admin/AdminHttp.hpp"
#include "admin/ApiError.hpp"
#include "common/Numbers.hpp"
#include "common/Texts.hpp"
#include "server/MainForm.hpp"
#include "server/SettingsFile.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <iterator>

namespace zd {

namespace {

using nlohmann::json;

// Upper bound on the trimmed master password's length, also sent to the page as
// limits.masterPassword; the 422 text in CheckSettings spells out the same 15.
constexpr int kMaxMasterPassword = 15;

// Reply body of both settings routes. The password itself is never sent, only whether one is set;
// port is the page's text read through TextToIntDef0; limits repeat the ranges CheckSettings
// enforces, so the page and the server refuse the same values.
json SettingsJson(const OptionsPage& page)
{
    return json{
        {"serverEnabled", page.ServerEnabled()},
        {"port", TextToIntDef0(page.PortText())},
        {"maxLogEntries", page.MaxLogEntries()},
        {"bitrate", page.BitrateIndex()},
        {"upnp", page.UPnPEnabled()},
        {"visibleAtStartup", page.VisibleAtStartup()},
        {"autoLoad", page.AutoLoad()},
        {"vtLimit", page.VTLimit()},
        {"masterPasswordSet", !page.MasterPassword().empty()},
        {"limits",
         {{"port", {1, 65535}},
          {"maxLogEntries", {OptionsPage::kMinLogEntries, OptionsPage::kMaxLogEntries}},
          {"bitrate", {0, 3}},
          {"vtLimit", {0, OptionsPage::kMaxVTLimit}},
          {"masterPassword", kMaxMasterPassword}}},
    };
}

// Throws 400 unless the member is a JSON boolean; the const operator[] expects the member to
// exist, so callers test contains first.
bool Switch(const json& body, const char* name)
{
    if (!body[name].is_boolean())
        throw ApiError(400, std::string("\"") + name + "\" must be true or false");
    return body[name].get<bool>();
}

// Range-checked as long long before narrowing to int, so 4294967297 is refused with 422 instead of
// wrapping; a non-integer such as 80.5 also gets 422.
int Number(const json& body, const char* name, int lowest, int highest)
{
    const json& value = body[name];
    if (!value.is_number_integer() || value.get<long long>() < lowest || value.get<long long>() > highest)
        throw ApiError(422, std::string("\"") + name + "\" must be a whole number from " + std::to_string(lowest)
                                + " to " + std::to_string(highest));
    return value.get<int>();
}

// Checks every field before any takes effect, so a refused request changes
// nothing.
void CheckSettings(const json& body, const std::string& master)
{
    // Any member outside this list fails the whole request with 400, so a misspelt name is
    // reported rather than ignored.
    static constexpr const char* kKnown[] = {"serverEnabled", "port", "maxLogEntries", "bitrate", "upnp",
                                             "visibleAtStartup", "autoLoad", "vtLimit", "masterPassword",
                                             "currentMasterPassword"};
    for (const auto& [name, value] : body.items()) {
        if (std::find(std::begin(kKnown), std::end(kKnown), name) == std::end(kKnown))
            throw ApiError(400, "unknown setting \"" + name + "\"");
    }
    // Switch and Number are called here only for their throws; ApplySettings reads the values
    // again.
    for (const char* name : {"serverEnabled", "upnp", "visibleAtStartup", "autoLoad"}) {
        if (body.contains(name))
            Switch(body, name);
    }
    if (body.contains("port"))
        Number(body, "port", 1, 65535);
    if (body.contains("maxLogEntries"))
        Number(body, "maxLogEntries", OptionsPage::kMinLogEntries, OptionsPage::kMaxLogEntries);
    if (body.contains("bitrate"))
        Number(body, "bitrate", 0, 3);
    if (body.contains("vtLimit"))
        Number(body, "vtLimit", 0, OptionsPage::kMaxVTLimit);
    // The length limit applies to the trimmed text, which is also what ApplySettings stores.
    if (body.contains("masterPassword")) {
        if (!body["masterPassword"].is_string())
            throw ApiError(400, "\"masterPassword\" must be a text");
        const std::string password = FromUtf8(body["masterPassword"].get<std::string>());
        if (TrimText(password).size() > kMaxMasterPassword)
            throw ApiError(422, "the master password has at most 15 characters");
        // Changing a set master password needs the current one as well as
        // the session: a session left open is not enough to take over.
        if (!master.empty()) {
            // A missing or non-string current password becomes empty, which fails the size test
            // against any set master; the bytes are then compared in constant time as SamePassword
            // does.
            const json& current = body.contains("currentMasterPassword") ? body["currentMasterPassword"] : json();
            const std::string given = current.is_string() ? FromUtf8(current.get<std::string>()) : std::string();
            if (given.size() != master.size() || CRYPTO_memcmp(given.data(), master.data(), given.size()) != 0)
                throw ApiError(403, "The current master password is wrong");
        }
    }
}

// Runs only after CheckSettings has passed, so each get<> here meets the type already checked.
// autoLoad and upnp are set only when they differ from the page, so repeating the current value
// does not rerun their setters.
void ApplySettings(const json& body, OptionsPage& page)
{
    if (body.contains("port"))
        page.SetPortText(std::to_string(body["port"].get<int>()));
    if (body.contains("maxLogEntries"))
        page.SetMaxLogEntries(body["maxLogEntries"].get<int>());
    if (body.contains("bitrate"))
        page.SetBitrateIndex(body["bitrate"].get<int>());
    if (body.contains("vtLimit"))
        page.SetVTLimit(body["vtLimit"].get<int>());
    if (body.contains("visibleAtStartup"))
        page.SetVisibleAtStartup(body["visibleAtStartup"].get<bool>());
    if (body.contains("autoLoad") && body["autoLoad"].get<bool>() != page.AutoLoad())
        page.SetAutoLoad(body["autoLoad"].get<bool>());
    if (body.contains("upnp") && body["upnp"].get<bool>() != page.UPnPEnabled())
        page.SetUPnPEnabled(body["upnp"].get<bool>());
    if (body.contains("masterPassword"))
        page.SetMasterPassword(std::string(TrimText(FromUtf8(body["masterPassword"].get<std::string>()))));
    // Last: switching the server on or off acts at once (listener, drops).
    if (body.contains("serverEnabled"))
        page.SetServerEnabled(body["serverEnabled"].get<bool>());
}

} // namespace

void AddSettingsRoutes(httplib::Server& server, AdminConsole& console)
{
    server.Get("/api/v1/settings", [&console](const httplib::Request&, httplib::Response& response) {
        Serve(response, [&] {
            MainForm& form = console.Form();
            SendJson(response, 200, form.RunOnMainThread([&] { return SettingsJson(form.Page()); }));
        });
    });

    // Check, apply and save run in one main-thread call, so the page cannot change between the
    // check against the current master and the apply, and a refused request stops before anything
    // is applied or saved.
    server.Put("/api/v1/settings", [&console](const httplib::Request& request, httplib::Response& response) {
        Serve(response, [&] {
            const json body = BodyJson(request);
            MainForm& form = console.Form();
            // Noted from the body, so any masterPassword member, even one repeating the current
            // password, ends the sessions below once the call succeeds.
            const bool newMaster = body.contains("masterPassword");
            json settings = form.RunOnMainThread([&] {
                CheckSettings(body, form.Page().MasterPassword());
                ApplySettings(body, form.Page());
                console.NoteSave(SaveSettings(form, false));
                return SettingsJson(form.Page());
            });
            if (newMaster) {
                // Every other session ends with the old password; this one
                // goes on under a new token.
                console.Sessions().CloseAll();
                // The new session is opened after CloseAll, so it survives it, and the caller's
                // cookie is replaced by its token.
                response.set_header("Set-Cookie",
                                    AdminSessions::CookieFor(console.Sessions().Open(AdminSessions::Clock::now())));
            }
            SendJson(response, 200, settings);
        });
    });
}

} // namespace zd
