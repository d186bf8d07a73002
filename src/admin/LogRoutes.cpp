// /api/v1/log: the activity log, its live view (server-sent events), "Save
// Log" as a download and "Clear Log".

#include "admin/AccountJson.hpp"
#include "admin/AdminConsole.hpp"
#include "admin/AdminHttp.hpp"
#include "server/MainForm.hpp"

#include <chrono>
#include <memory>

namespace zd {

namespace {

using nlohmann::json;

// A stream sends a comment this often when nothing is logged, so a client
// that went away is noticed.
constexpr std::chrono::seconds kKeepAlive{15};

std::string EventData(const std::string& line)
{
    return "data: " + json(ToUtf8(line)).dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
}

struct Snapshot {
    std::vector<std::string> lines;
    std::uint64_t position = 0;
};

// The lines now and the feed's position at the same moment (both change
// only on the main thread).
Snapshot TakeSnapshot(AdminConsole& console)
{
    MainForm& form = console.Form();
    return form.RunOnMainThread([&] {
        const auto& lines = form.Log().Lines();
        return Snapshot{{lines.begin(), lines.end()}, console.Feed().Position()};
    });
}

// Holds one of the capped event-stream places until the stream ends.
class StreamPlace {
public:
    explicit StreamPlace(std::atomic<int>& count) : count_(count) { ++count_; }
    ~StreamPlace() { --count_; }
    StreamPlace(const StreamPlace&) = delete;
    StreamPlace& operator=(const StreamPlace&) = delete;

private:
    std::atomic<int>& count_;
};

} // namespace

void AddLogRoutes(httplib::Server& server, AdminConsole& console)
{
    server.Get("/api/v1/log", [&console](const httplib::Request&, httplib::Response& response) {
        Serve(response, [&] {
            json lines = json::array();
            for (const std::string& line : TakeSnapshot(console).lines)
                lines.push_back(ToUtf8(line));
            SendJson(response, 200, json{{"lines", lines}});
        });
    });

    server.Get("/api/v1/log/file", [&console](const httplib::Request&, httplib::Response& response) {
        Serve(response, [&] {
            std::string text;
            for (const std::string& line : TakeSnapshot(console).lines)
                text += ToUtf8(line) + "\r\n";
            response.set_header("Content-Disposition", "attachment; filename=\"ZODavizi.log\"");
            response.set_header("Cache-Control", "no-store");
            response.set_content(text, "text/plain; charset=utf-8");
        });
    });

    server.Delete("/api/v1/log", [&console](const httplib::Request&, httplib::Response& response) {
        Serve(response, [&] {
            MainForm& form = console.Form();
            form.RunOnMainThread([&] { form.ClearLog(); });
            SendJson(response, 200, json{{"lines", json::array()}});
        });
    });

    // Each event is one line ("data": the line as a JSON text); "clear"
    // events say the log was cleared. The stream starts with the lines held.
    server.Get("/api/v1/log/events", [&console](const httplib::Request& request, httplib::Response& response) {
        Serve(response, [&] {
            if (console.EventStreams() >= AdminConsole::kMaxEventStreams) {
                SendError(response, 503, "Too many live views are open");
                return;
            }
            auto place = std::make_shared<StreamPlace>(console.EventStreams());
            // A stream signed in with a session ends with it (signed out,
            // or every session ended by a new master password).
            const std::string token = AdminSessions::TokenFromCookies(request.get_header_value("Cookie"));
            const bool needsSession = !console.Form().Page().MasterPassword().empty();
            auto snapshot = std::make_shared<Snapshot>(TakeSnapshot(console));
            response.set_header("Cache-Control", "no-store");
            response.set_chunked_content_provider(
                "text/event-stream",
                [&console, place, snapshot, token, needsSession, first = true](std::size_t,
                                                                                httplib::DataSink& sink) mutable {
                    std::string out;
                    if (first) {
                        first = false;
                        out = "retry: 2000\n\n";
                        for (const std::string& line : snapshot->lines)
                            out += EventData(line);
                    } else {
                        LogFeed::Batch batch = console.Feed().WaitAfter(
                            snapshot->position, std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAlive));
                        if (console.Feed().Stopped())
                            return false;
                        if (needsSession && !console.Sessions().Touch(token, AdminSessions::Clock::now()))
                            return false;
                        snapshot->position = batch.next;
                        if (batch.cleared)
                            out += "event: clear\ndata: \n\n";
                        for (const std::string& line : batch.lines)
                            out += EventData(line);
                        if (out.empty())
                            out = ": keep-alive\n\n";
                    }
                    return sink.write(out.data(), out.size());
                });
        });
    });
}

} // namespace zd
