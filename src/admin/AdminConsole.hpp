#pragma once

#include "admin/AdminEndpoint.hpp"
#include "admin/AdminSessions.hpp"
#include "admin/LogFeed.hpp"
#include "admin/SignInThrottle.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace zd {

class MainForm;

// The administration console: an HTTPS listener beside the presenters'
// port, with the server's own certificate pair, serving the JSON API, the
// pages, /health and /metrics. Its threads never touch page state: every
// read and change runs through RunOnMainThread on the page objects the
// window binds to.
class AdminConsole {
public:
    // `version`: the program's version for "About".
    AdminConsole(MainForm& form, AdminEndpoint endpoint, std::string version);
    // Stops the listener (see Stop).
    ~AdminConsole();
    AdminConsole(const AdminConsole&) = delete;
    AdminConsole& operator=(const AdminConsole&) = delete;

    // Opens the listener. It stays off, with one log line saying why, when
    // the address is not loopback and no master password is set, when the
    // certificate pair cannot be made or loaded, or when the address cannot
    // be bound; false then. Main thread, after start-up. noexcept apart
    // from allocation.
    bool Start();
    // Closes the listener and waits for its threads, serving main-thread
    // jobs meanwhile (they may wait for one). Main thread. Safe to call
    // twice. noexcept.
    void Stop() noexcept;

    // The port bound (0 while closed). Any thread. noexcept.
    std::uint16_t BoundPort() const noexcept { return boundPort_; }
    const AdminEndpoint& Endpoint() const noexcept { return endpoint_; }
    const std::string& Version() const noexcept { return version_; }

    // For the routes (any thread).
    MainForm& Form() noexcept { return form_; }
    AdminSessions& Sessions() noexcept { return sessions_; }
    SignInThrottle& SignIns() noexcept { return signIns_; }
    LogFeed& Feed() noexcept { return feed_; }
    // Whether the last settings save the console made worked (nullopt:
    // none yet).
    std::optional<bool> LastSaveOk() const noexcept;
    void NoteSave(bool ok) noexcept { lastSave_ = ok ? 1 : 0; }
    // Event streams open now; each takes a thread of the listener, so there
    // is a cap (kMaxEventStreams).
    static constexpr int kMaxEventStreams = 8;
    std::atomic<int>& EventStreams() noexcept { return eventStreams_; }
    // The bearer token of /metrics, kept in the data folder (empty when it
    // could not be read or made).
    const std::string& MetricsToken() const noexcept { return metricsToken_; }

private:
    void LogLine(const std::string& text);

    MainForm& form_;
    AdminEndpoint endpoint_;
    std::string version_;
    AdminSessions sessions_;
    SignInThrottle signIns_;
    LogFeed feed_;
    std::string metricsToken_;
    std::atomic<int> lastSave_{-1};
    std::atomic<int> eventStreams_{0};
    std::atomic<std::uint16_t> boundPort_{0};
    std::atomic<bool> listenEnded_{true};
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
};

} // namespace zd
