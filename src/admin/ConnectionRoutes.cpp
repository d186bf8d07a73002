// /api/v1/connections: the connected-users list and "Disconnect".

#include "admin/AccountJson.hpp"
#include "admin/AdminConsole.hpp"
#include "admin/AdminHttp.hpp"
#include "admin/ApiError.hpp"
#include "server/MainForm.hpp"

namespace zd {

namespace {

using nlohmann::json;

json ListConnections(MainForm& form)
{
    const ConnectedList& list = form.Connected();
    json entries = json::array();
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const ConnectedList::Entry& entry = list[i];
        entries.push_back(json{{"index", i},
                               {"text", ToUtf8(entry.text)},
                               {"login", ToUtf8(entry.login)},
                               {"stream", entry.IsStream()}});
    }
    return json{{"connections", entries}};
}

// Disconnects the entry at the index when it still shows the text the
// operator saw: the list may have moved since.
void Disconnect(MainForm& form, const json& body)
{
    // The fields are checked with contains before operator[], since reading a missing key of a
    // const json is not allowed.
    if (!body.contains("index") || !body["index"].is_number_integer() || !body.contains("text")
        || !body["text"].is_string())
        throw ApiError(400, "give the \"index\" and \"text\" of the entry");
    const long long index = body["index"].get<long long>();
    const ConnectedList& list = form.Connected();
    // A stale index gets 404 and a moved list 409, and both replies carry the current list.
    // Suppose the operator saw "bob" at index 2 and someone ahead left, so index 2 now shows
    // "carol": the reply is 409.
    if (index < 0 || static_cast<std::size_t>(index) >= list.Count())
        throw ApiError(404, "No such entry", ListConnections(form));
    if (ToUtf8(list[static_cast<std::size_t>(index)].text) != body["text"].get<std::string>())
        throw ApiError(409, "The list changed meanwhile", ListConnections(form));
    form.DisconnectEntry(static_cast<int>(index));
}

} // namespace

void AddConnectionRoutes(httplib::Server& server, AdminConsole& console)
{
    // The handlers capture the console by reference, so it must outlive the server.
    server.Get("/api/v1/connections", [&console](const httplib::Request&, httplib::Response& response) {
        Serve(response, [&] {
            MainForm& form = console.Form();
            SendJson(response, 200, form.RunOnMainThread([&] { return ListConnections(form); }));
        });
    });
    server.Post("/api/v1/connections/disconnect",
                [&console](const httplib::Request& request, httplib::Response& response) {
                    Serve(response, [&] {
                        // The body is parsed on the listener's thread, so a malformed body gets
                        // 400 before any main-thread job is queued.
                        const json body = BodyJson(request);
                        MainForm& form = console.Form();
                        // The check and the disconnect run in one main-thread job, and the reply
                        // lists the entries as they stand afterwards.
                        SendJson(response, 200, form.RunOnMainThread([&] {
                                     Disconnect(form, body);
                                     return ListConnections(form);
                                 }));
                    });
                });
}

} // namespace zd
