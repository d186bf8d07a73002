// The console's pages, its texts through the message catalogue and the
// category names for the picker.

#include "admin/AccountJson.hpp"
#include "admin/AdminConsole.hpp"
#include "admin/AdminHttp.hpp"
#include "admin/ConsoleAssets.hpp"
#include "common/Translate.hpp"
#include "scheduler/SharedFiles.hpp"
#include "server/MainForm.hpp"

namespace zd {

namespace {

using nlohmann::json;

// The pages' texts, each through the catalogue (the window's captions
// where the window has the control).
std::vector<std::pair<const char*, std::string>> PageTexts()
{
    // Each pair keeps the English wording as its key and the catalogue's translation as its value;
    // Texts turns the list into a JSON object under those keys, so two entries with the same key
    // would leave only the later one.
    return {
        {"ZO Davizi", Tr("ZO Davizi")},
        {"Vornelle", Tr("Vornelle")},
        {"Options", Tr("Options")},
        {"Users", Tr("Users")},
        {"About", Tr("About")},
        {"Settings", Tr("Settings")},
        {"Enable Server", Tr("Enable Server")},
        {"TCP Port", Tr("TCP Port")},
        {"Keep last", Tr("Keep last")},
        {"log entries", Tr("log entries")},
        {"Preview Bitrate", Tr("Preview Bitrate")},
        {"48k mono", Tr("48k mono")},
        {"64k mono", Tr("64k mono")},
        {"96k stereo", Tr("96k stereo")},
        {"128k stereo", Tr("128k stereo")},
        {"Master Password", Tr("Master Password")},
        {"UPnP Port Forwarding", Tr("UPnP Port Forwarding")},
        {"Visible at Startup", Tr("Visible at Startup")},
        {"Auto Load at Windows Logon", Tr("Auto Load at Windows Logon")},
        {"Users connected", Tr("Users connected")},
        {"Disconnect", Tr("Disconnect")},
        {"Save Log", Tr("Save Log")},
        {"Clear Log", Tr("Clear Log")},
        {"Add", Tr("Add")},
        {"Delete", Tr("Delete")},
        {"User Details", Tr("User Details")},
        {"User enabled", Tr("User enabled")},
        {"Login", Tr("Login")},
        {"Password", Tr("Password")},
        {"Name / Note", Tr("Name / Note")},
        {"Restrict to IP", Tr("Restrict to IP")},
        {"Categories", Tr("Categories")},
        {"Hours", Tr("Hours")},
        {"Select All", Tr("Select All")},
        {"Deselect All", Tr("Deselect All")},
        {"VT Length", Tr("VT Length")},
        {"secs", Tr("secs")},
        {"Record at VT Markers Only", Tr("Record at VT Markers Only")},
        {"Song Movement", Tr("Song Movement")},
        {"Full Insertion and Editing", Tr("Full Insertion and Editing")},
        {"Spot Deletion", Tr("Spot Deletion")},
        {"Enforce Separation Rules", Tr("Enforce Separation Rules")},
        {"Timing Tool", Tr("Timing Tool")},
        {"Local Track Insertions", Tr("Local Track Insertions")},
        {"Recorder DSP Configuration", Tr("Recorder DSP Configuration")},
        {"Limit VT Length", Tr("Limit VT Length")},
        {"Permitted Search Categories", Tr("Permitted Search Categories")},
        {"Selected categories are", Tr("Selected categories are")},
        {"Included", Tr("Included")},
        {"Excluded", Tr("Excluded")},
        {"OK", Tr("OK")},
        {"Cancel", Tr("Cancel")},
        {"Confirm Deletion", Tr("Confirm Deletion")},
        {"Are you sure you wish to delete user %s?", Tr("Are you sure you wish to delete user %s?")},
        {"Too many categories selected", Tr("Too many categories selected")},
        {"The category names are limited to 255 characters.", Tr("The category names are limited to 255 characters.")},
        {"Version", Tr("Version")},
        {"Local  IP", Tr("Local  IP")},
        {"Listening on", Tr("Listening on")},
        {"Console", Tr("Console")},
        {"Certificate SHA-256", Tr("Certificate SHA-256")},
        {"Sign in", Tr("Sign in")},
        {"Sign out", Tr("Sign out")},
        {"Please enter the Master Password", Tr("Please enter the Master Password")},
        {"No master password is set. Set one now: it protects this console and the window.",
         Tr("No master password is set. Set one now: it protects this console and the window.")},
        {"Set Master Password", Tr("Set Master Password")},
        {"Current Master Password", Tr("Current Master Password")},
        {"New Master Password", Tr("New Master Password")},
        {"Apply", Tr("Apply")},
        {"Save", Tr("Save")},
        {"Saved", Tr("Saved")},
        {"Nobody is connected", Tr("Nobody is connected")},
        {"The account was changed meanwhile; its current values are shown.",
         Tr("The account was changed meanwhile; its current values are shown.")},
        {"Activity log", Tr("Activity log")},
    };
}

// Builds the body of /api/v1/texts: every page text in UTF-8 under its English key, plus the day
// captions. Only the captions are read inside RunOnMainThread, because they come from the window's
// users screen; the vector it returns is then walked on this thread.
json Texts(MainForm& form)
{
    json texts = json::object();
    for (const auto& [key, text] : PageTexts())
        texts[key] = ToUtf8(text);
    // The captions stay in the order DayCaptions gives them, as an array rather than an object.
    json days = json::array();
    for (const std::string& day : form.RunOnMainThread([&] { return form.UsersScreen().DayCaptions(); }))
        days.push_back(ToUtf8(day));
    return json{{"texts", texts}, {"days", days}};
}

// Headers common to every console file: no-cache makes the browser revalidate on each load,
// nosniff holds it to the declared content type, and the Content-Security-Policy lets only this
// origin supply scripts, styles and form targets, allows data: images as well, and forbids framing
// by any page.
void SendAsset(httplib::Response& response, const ConsoleAsset& asset)
{
    response.set_header("Cache-Control", "no-cache");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Content-Security-Policy",
                        "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; form-action 'self'");
    response.set_content(std::string(asset.bytes), std::string(asset.contentType));
}

// Linear search of the embedded assets by exact name; the first match wins, and nullptr means no
// asset has that name.
const ConsoleAsset* FindAsset(std::string_view name) noexcept
{
    for (const ConsoleAsset& asset : ConsoleAssets()) {
        if (asset.name == name)
            return &asset;
    }
    return nullptr;
}

} // namespace

// Registers four GET routes: the index, single named assets, the translated texts and the category
// names. Only the two /api/v1 routes run inside Serve; the asset routes set their response
// directly.
void AddPageRoutes(httplib::Server& server, AdminConsole& console)
{
    // When no index.html is among the assets, this handler sets no content and no status.
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        if (const ConsoleAsset* index = FindAsset("index.html"))
            SendAsset(response, *index);
    });
    // The pattern admits only letters, digits, '_' and '-' before one of four extensions, so no
    // slash or "..": reaches FindAsset. The capture holds the whole file name, e.g. "/app.js"
    // gives "app.js".
    server.Get("/([A-Za-z0-9_-]+\\.(?:html|css|js|svg))", [](const httplib::Request& request, httplib::Response& response) {
        const ConsoleAsset* asset = FindAsset(request.matches[1].str());
        if (asset == nullptr) {
            SendError(response, 404, "no such page");
            return;
        }
        SendAsset(response, *asset);
    });
    // Texts itself switches to the main thread only for the day captions.
    server.Get("/api/v1/texts", [&console](const httplib::Request&, httplib::Response& response) {
        Serve(response, [&] { SendJson(response, 200, Texts(console.Form())); });
    });
    // Needs no console state; the names are converted to UTF-8 one by one in the order
    // ReadCategoryNames returns them and sent as {"categories": [...]}.
    server.Get("/api/v1/categories", [](const httplib::Request&, httplib::Response& response) {
        Serve(response, [&] {
            json names = json::array();
            for (const std::string& name : ReadCategoryNames(false))
                names.push_back(ToUtf8(name));
            SendJson(response, 200, json{{"categories", names}});
        });
    });
}

} // namespace zd
