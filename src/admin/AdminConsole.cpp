#include "admin/AdminConsole.hpp"

#include "admin/AdminHttp.hpp"
#include "admin/ConsoleFiles.hpp"
#include "common/Error.hpp"
#include "common/Translate.hpp"
#include "server/MainForm.hpp"
#include "server/ServerTls.hpp"

#include <httplib.h>

#include <unistd.h>

#include <chrono>

namespace zd {

namespace {

// Threads of the listener: event streams hold one each for as long as they
// are open, so there are enough for the cap on streams and the requests
// beside them.
constexpr std::size_t kListenerThreads = AdminConsole::kMaxEventStreams + 8;
constexpr std::chrono::seconds kReadTimeout{10};
constexpr std::chrono::seconds kWriteTimeout{10};
constexpr std::size_t kLargestBody = 64 * 1024;

} // namespace

AdminConsole::AdminConsole(MainForm& form, AdminEndpoint endpoint, std::string version)
    : form_(form), endpoint_(std::move(endpoint)), version_(std::move(version))
{
}

AdminConsole::~AdminConsole()
{
    Stop();
}

std::optional<bool> AdminConsole::LastSaveOk() const noexcept
{
    const int value = lastSave_;
    if (value < 0)
        return std::nullopt;
    return value == 1;
}

void AdminConsole::LogLine(const std::string& text)
{
    form_.LogEvent(text);
}

bool AdminConsole::Start()
{
    const std::string where = endpoint_.Address + ":" + std::to_string(endpoint_.Port);
    if (!IsLoopbackAddress(endpoint_.Address) && form_.Page().MasterPassword().empty()) {
        LogLine(TrFormat("The administration console stays off: %0:s is not a loopback address and no master password is set",
                         {where}));
        return false;
    }
    const std::string data = form_.DataFolder();
    try {
        PrepareServerTls(data);
    } catch (const Error& error) {
        LogLine(TrFormat("The administration console stays off: %0:s", {error.ClassName() + ": " + error.what()}));
        return false;
    }
    metricsToken_ = ReadOrMakeMetricsToken(data);
    auto server = std::make_unique<httplib::SSLServer>((data + "cert.pem").c_str(), (data + "key.pem").c_str());
    if (!server->is_valid()) {
        LogLine(TrFormat("The administration console stays off: %0:s", {Tr("the certificate pair does not load")}));
        return false;
    }
    // cpp-httplib takes ownership of the queue it is handed.
    server->new_task_queue = [] { return new httplib::ThreadPool(kListenerThreads); };
    server->set_read_timeout(kReadTimeout);
    server->set_write_timeout(kWriteTimeout);
    server->set_payload_max_length(kLargestBody);
    server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        return GateRequest(*this, request, response) ? httplib::Server::HandlerResponse::Handled
                                                     : httplib::Server::HandlerResponse::Unhandled;
    });
    server->set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        SendError(response, 500, "internal error");
    });
    server->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty() && response.status == 404)
            SendError(response, 404, "no such route");
    });
    AddSessionRoutes(*server, *this);
    AddSettingsRoutes(*server, *this);
    AddAccountRoutes(*server, *this);
    AddConnectionRoutes(*server, *this);
    AddLogRoutes(*server, *this);
    AddAboutRoute(*server, *this);
    AddHealthRoutes(*server, *this);
    AddPageRoutes(*server, *this);

    int port = endpoint_.Port;
    if (port == 0) {
        port = server->bind_to_any_port(endpoint_.Address);
    } else if (!server->bind_to_port(endpoint_.Address, port)) {
        port = -1;
    }
    if (port <= 0) {
        LogLine(TrFormat("The administration console stays off: %0:s cannot be bound", {where}));
        return false;
    }
    // The log's lines reach the live views from here on.
    form_.Log().Watch([this](const std::string* line) {
        if (line)
            feed_.Add(*line);
        else
            feed_.Cleared();
    });
    boundPort_ = static_cast<std::uint16_t>(port);
    server_ = std::move(server);
    listenEnded_ = false;
    thread_ = std::thread([this, server = server_.get()] {
        server->listen_after_bind();
        listenEnded_ = true;
    });
    LogLine(TrFormat("Administration console on https://%0:s:%1:s/", {endpoint_.Address, std::to_string(port)}));
    // The operator's tools find the console here; a failure only costs
    // them the --admin option.
    (void)WriteAdminAddress(data, endpoint_.Address + ":" + std::to_string(port));
    return true;
}

void AdminConsole::Stop() noexcept
{
    if (!server_)
        return;
    feed_.Stop();
    // The listener's threads may wait for a main-thread job: serve them
    // while they end.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        // A stop asked for before the listening thread got going is not
        // seen by it: wait until it listens, then ask once.
        while (!listenEnded_) {
            if (server_->is_running()) {
                server_->stop();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (thread_.joinable())
            thread_.join();
        stopped = true;
        form_.Main().Wake();
    });
    form_.Main().PumpUntil([&] { return stopped.load(); });
    stopper.join();
    server_.reset();
    boundPort_ = 0;
    ::unlink((form_.DataFolder() + kAdminAddressFileName).c_str());
}

} // namespace zd
