// /health (JSON) and /metrics (Prometheus text format).

#include "admin/AdminConsole.hpp"
#include "admin/AdminHttp.hpp"
#include "admin/DataFolderCheck.hpp"
#include "scheduler/SchedulerSettings.hpp"
#include "server/MainForm.hpp"

#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <sstream>

namespace zd {

namespace {

using nlohmann::json;

// What the main thread knows at one moment.
struct ServerState {
    bool enabled = false;
    bool listening = false;
    std::string listenAddress;
    // Every open connection the form counts, logged in or not; sessions and streams split the
    // connected list between them.
    std::size_t open = 0;
    std::size_t sessions = 0;
    std::size_t streams = 0;
};

ServerState ReadState(MainForm& form)
{
    // One main-thread job reads every field, so the counts agree with each other.
    return form.RunOnMainThread([&] {
        ServerState state;
        state.enabled = form.Page().ServerEnabled();
        state.listening = form.Listening();
        if (state.listening) {
            const auto& address = form.Options().ListenAddress;
            state.listenAddress = (address ? *address : std::string("0.0.0.0")) + ":" + std::to_string(form.BoundPort());
        }
        state.open = form.OpenConnectionCount();
        const ConnectedList& list = form.Connected();
        for (std::size_t i = 0; i < list.Count(); ++i)
            ++(list[i].IsStream() ? state.streams : state.sessions);
        return state;
    });
}

json Health(AdminConsole& console)
{
    MainForm& form = console.Form();
    const ServerState state = ReadState(form);
    const auto scheduler = CurrentSchedulerSettings();
    // The settings count as loaded only when present and naming a data folder.
    const bool schedulerLoaded = scheduler != nullptr && !scheduler->DataFolder.empty();
    // The file-system probes run on the listener's thread, after the main-thread job has returned.
    const bool writable = FolderWritable(form.DataFolder());
    const auto free = FreeBytes(form.DataFolder());
    const auto lastSave = console.LastSaveOk();
    json listening = json::array();
    if (state.listening)
        listening.push_back(state.listenAddress);
    // ok needs a writable folder, loaded scheduler settings, no failed last save (none yet counts
    // as fine), and an open listener unless the server is disabled. For example, a server that is
    // enabled but not listening is "failing" and gets a 503.
    const bool ok = writable && schedulerLoaded && lastSave.value_or(true) && (state.listening || !state.enabled);
    return json{{"status", ok ? "ok" : "failing"},
                {"listening", listening},
                {"serverEnabled", state.enabled},
                {"admin", console.Endpoint().Address + ":" + std::to_string(console.BoundPort())},
                {"schedulerSettingsLoaded", schedulerLoaded},
                {"dataFolderWritable", writable},
                {"freeBytes", free ? json(*free) : json()},
                {"lastSettingsSaveOk", lastSave ? json(*lastSave) : json()}};
}

// The values that are states, read at the scrape, beside the server's
// counters.
std::string Metrics(AdminConsole& console)
{
    MainForm& form = console.Form();
    const ServerState state = ReadState(form);
    // A fresh registry on each scrape holds the gauges read now; the form's own registry supplies
    // its counters.
    prometheus::Registry now;
    auto& connections = prometheus::BuildGauge()
                            .Name("zodavizi_connections")
                            .Help("Open connections by stage: not yet logged in, logged-in sessions, previews")
                            .Register(now);
    const std::size_t loggedIn = state.sessions + state.streams;
    // Connections not yet logged in are the open count minus the listed ones, floored at zero so
    // the unsigned subtraction cannot wrap. Open 5 with sessions 2 and streams 1 gives 2; open 2
    // with 3 listed gives 0.
    connections.Add({{"stage", "login"}}).Set(static_cast<double>(state.open > loggedIn ? state.open - loggedIn : 0));
    connections.Add({{"stage", "session"}}).Set(static_cast<double>(state.sessions));
    connections.Add({{"stage", "preview"}}).Set(static_cast<double>(state.streams));
    prometheus::BuildGauge()
        .Name("zodavizi_preview_slots_in_use")
        .Help("Player slots held by preview streams")
        .Register(now)
        .Add({})
        .Set(static_cast<double>(state.streams));
    prometheus::BuildGauge()
        .Name("zodavizi_listening")
        .Help("1 while the presenters' listener is open")
        .Register(now)
        .Add({})
        .Set(state.listening ? 1 : 0);
    // The free-bytes gauge is left out when statvfs fails, rather than reported as zero.
    if (const auto free = FreeBytes(form.DataFolder())) {
        prometheus::BuildGauge()
            .Name("zodavizi_data_folder_free_bytes")
            .Help("Bytes free on the data folder's file system")
            .Register(now)
            .Add({})
            .Set(static_cast<double>(*free));
    }
    // The families of both registries are merged so one serialization writes them all.
    std::vector<prometheus::MetricFamily> families = form.Metrics().Registry().Collect();
    for (auto& family : now.Collect())
        families.push_back(std::move(family));
    std::ostringstream text;
    prometheus::TextSerializer().Serialize(text, families);
    return text.str();
}

} // namespace

void AddHealthRoutes(httplib::Server& server, AdminConsole& console)
{
    server.Get("/health", [&console](const httplib::Request&, httplib::Response& response) {
        Serve(response, [&] {
            const json health = Health(console);
            // A failing check answers 503 with the same body, so a probe can go by the status
            // alone.
            SendJson(response, health["status"] == "ok" ? 200 : 503, health);
        });
    });
    server.Get("/metrics", [&console](const httplib::Request&, httplib::Response& response) {
        Serve(response, [&] {
            // Set here because this reply does not go through SendJson, which sets the header for
            // JSON replies.
            response.set_header("Cache-Control", "no-store");
            // The content type is that of the Prometheus text exposition format, version 0.0.4.
            response.set_content(Metrics(console), "text/plain; version=0.0.4; charset=utf-8");
        });
    });
}

} // namespace zd
