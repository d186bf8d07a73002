// /api/v1/accounts: the Users page's accounts, listed, added, changed
// (with the version the change was made on) and deleted on the main thread,
// by the rules of the page object, then saved.

#include "admin/AccountJson.hpp"
#include "admin/AdminConsole.hpp"
#include "admin/AdminHttp.hpp"
#include "admin/ApiError.hpp"
#include "common/Texts.hpp"
#include "server/MainForm.hpp"
#include "server/SettingsFile.hpp"

namespace zd {

namespace {

using nlohmann::json;

// The login is converted to the code page, trimmed, then cut to kLoginCapacity characters. A login
// that is too long is silently shortened, and "  bob " becomes "bob". A non-string value,
// including the null that AddAccount passes when "login" is missing, gives 400.
std::string LoginOf(const json& value)
{
    if (!value.is_string())
        throw ApiError(400, "\"login\" must be a text");
    return std::string(TrimText(FromUtf8(value.get<std::string>())).substr(0, TUser::kLoginCapacity));
}

// The window's pending edit goes into its account first, so the console
// sees (and versions) what a client's next command would see.
std::shared_ptr<TUser> FindAccount(MainForm& form, const std::string& login)
{
    form.CommitShownUser();
    std::shared_ptr<TUser> user = form.FindUser(login);
    // The 404 text shows the login converted back to UTF-8.
    if (!user)
        throw ApiError(404, "No account \"" + ToUtf8(login) + "\"");
    return user;
}

// After a change: the window shows it (the selected account again, the
// list redrawn) and the file is written.
void Changed(AdminConsole& console)
{
    MainForm& form = console.Form();
    // The settings are marked changed and the list is redrawn before saving. The save's result
    // goes to NoteSave, and the request does not fail on it; the change stays in memory either
    // way.
    form.Page().SetSettingsChanged(true);
    form.UsersScreen().UserListClick();
    console.NoteSave(SaveSettings(form, false));
}

// A missing version gives 428 when `required` (a change) and passes when not (a delete). A version
// that is not a text, or does not match, gives 409 carrying the current account so the client can
// redo its edit on it.
void CheckVersion(const json& body, const TUser& user, bool required)
{
    if (!body.contains("version")) {
        if (required)
            throw ApiError(428, "A change needs the \"version\" it was made on");
        return;
    }
    if (!body["version"].is_string() || body["version"].get<std::string>() != AccountVersion(user))
        throw ApiError(409, "The account was changed meanwhile", json{{"current", AccountToJson(user)}});
}

json ListAccounts(MainForm& form)
{
    // The pending edit is committed first, so the listed versions match what FindAccount would
    // check against.
    form.CommitShownUser();
    json accounts = json::array();
    for (const auto& entry : form.Users().Entries())
        accounts.push_back(AccountToJson(*entry.user));
    return json{{"accounts", accounts}};
}

json AddAccount(AdminConsole& console, const json& body)
{
    MainForm& form = console.Form();
    const std::string login = LoginOf(body.contains("login") ? body["login"] : json());
    if (login.empty())
        throw ApiError(400, "\"login\" must not be empty");
    form.CommitShownUser();
    // The duplicate check uses the trimmed and shortened login, after the window's pending edit
    // has been committed.
    if (form.Users().IndexOf(login) >= 0)
        throw ApiError(409, "An account \"" + ToUtf8(login) + "\" exists");
    // The new account enters the list only after ApplyAccountJson succeeded, so a rejected body
    // leaves the list unchanged.
    std::shared_ptr<TUser> user = NewUser(login);
    UserControls controls = UserControls::From(*user);
    ApplyAccountJson(body, controls);
    controls.CopyTo(*user);
    form.Users().Add(user);
    Changed(console);
    return AccountToJson(*user);
}

json ChangeAccount(AdminConsole& console, const std::string& login, const json& body)
{
    MainForm& form = console.Form();
    const std::shared_ptr<TUser> user = FindAccount(form, login);
    // The version is checked before anything is read or changed. "login" and "version" are handled
    // here, not by ApplyAccountJson.
    CheckVersion(body, *user, true);
    UserControls controls = UserControls::From(*user);
    ApplyAccountJson(body, controls);
    std::string newLogin = user->Login;
    if (body.contains("login")) {
        newLogin = LoginOf(body["login"]);
        if (newLogin.empty())
            throw ApiError(400, "\"login\" must not be empty");
        const int holder = form.Users().IndexOf(newLogin);
        // Being held by the same account is not a conflict, so resending the current login is
        // accepted.
        if (holder >= 0 && form.Users()[static_cast<std::size_t>(holder)].user != user)
            throw ApiError(409, "An account \"" + ToUtf8(newLogin) + "\" exists");
    }
    // All checks, the new login's included, come before this line, so a rejected request leaves
    // the account untouched.
    controls.CopyTo(*user);
    if (newLogin != user->Login)
        form.Users().Rename(static_cast<std::size_t>(form.Users().IndexOfUser(user.get())), newLogin);
    Changed(console);
    return AccountToJson(*user);
}

// As "Delete" on the page, without its question (the caller asked): the
// account's session (and with it its previews) is dropped.
void DeleteAccount(AdminConsole& console, const std::string& login, const json& body)
{
    MainForm& form = console.Form();
    const std::shared_ptr<TUser> user = FindAccount(form, login);
    CheckVersion(body, *user, false);
    // The account leaves the list first, and then every session that uses it is disconnected.
    form.Users().Remove(static_cast<std::size_t>(form.Users().IndexOfUser(user.get())));
    ConnectedList& connected = form.Connected();
    // The loop walks backwards by index, and it skips any index that is now past the end. This
    // lets it go on after DisconnectEntry has shortened the list. Stream entries are never
    // disconnected here.
    for (std::size_t i = connected.Count(); i > 0; --i) {
        if (i - 1 >= connected.Count())
            continue;
        const ConnectedList::Entry& entry = connected[i - 1];
        if (!entry.IsStream() && entry.context && entry.context->User == user)
            form.DisconnectEntry(static_cast<int>(i - 1));
    }
    Changed(console);
}

std::string LoginFromPath(const httplib::Request& request)
{
    // The login is the route's capture group, decoded from UTF-8; bytes that are not UTF-8 give
    // 400.
    return FromUtf8(request.matches[1].str());
}

} // namespace

void AddAccountRoutes(httplib::Server& server, AdminConsole& console)
{
    server.Get("/api/v1/accounts", [&console](const httplib::Request&, httplib::Response& response) {
        Serve(response, [&] {
            MainForm& form = console.Form();
            SendJson(response, 200, form.RunOnMainThread([&] { return ListAccounts(form); }));
        });
    });
    server.Post("/api/v1/accounts", [&console](const httplib::Request& request, httplib::Response& response) {
        Serve(response, [&] {
            // The body is parsed on the listener's thread, and only the account work runs as a
            // main-thread job.
            const json body = BodyJson(request);
            SendJson(response, 201, console.Form().RunOnMainThread([&] { return AddAccount(console, body); }));
        });
    });
    server.Get("/api/v1/accounts/(.+)", [&console](const httplib::Request& request, httplib::Response& response) {
        Serve(response, [&] {
            const std::string login = LoginFromPath(request);
            MainForm& form = console.Form();
            SendJson(response, 200, form.RunOnMainThread([&] { return AccountToJson(*FindAccount(form, login)); }));
        });
    });
    server.Put("/api/v1/accounts/(.+)", [&console](const httplib::Request& request, httplib::Response& response) {
        Serve(response, [&] {
            const std::string login = LoginFromPath(request);
            const json body = BodyJson(request);
            SendJson(response, 200,
                     console.Form().RunOnMainThread([&] { return ChangeAccount(console, login, body); }));
        });
    });
    server.Delete("/api/v1/accounts/(.+)", [&console](const httplib::Request& request, httplib::Response& response) {
        Serve(response, [&] {
            const std::string login = LoginFromPath(request);
            json body = json::object();
            // DELETE carries its version as a query parameter. Without one, the account is deleted
            // unconditionally.
            if (request.has_param("version"))
                body["version"] = request.get_param_value("version");
            console.Form().RunOnMainThread([&] { DeleteAccount(console, login, body); });
            // The reply names the login taken from the path, not the account's stored text.
            SendJson(response, 200, json{{"deleted", ToUtf8(login)}});
        });
    });
}

} // namespace zd
