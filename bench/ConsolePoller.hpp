#pragma once

// What an administration console page open in a browser asks of the server
// during a load run: the connected-users list every two seconds and the live
// log (server-sent events), over HTTPS with the server's certificate
// verified.

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace zd::bench {

class ConsolePoller {
public:
    using Clock = std::chrono::steady_clock;

    ConsolePoller(std::uint16_t port, const std::string& certificate, Clock::time_point until)
        : port_(port), certificate_(certificate), until_(until),
          poller_([this] { Poll(); }), follower_([this] { Follow(); })
    {
    }
    ~ConsolePoller() { Finish(); }
    ConsolePoller(const ConsolePoller&) = delete;
    ConsolePoller& operator=(const ConsolePoller&) = delete;

    // Waits for the end of the run; a summary of what the page got.
    std::string Finish()
    {
        if (poller_.joinable())
            poller_.join();
        stop_ = true;
        if (follower_.joinable())
            follower_.join();
        return std::to_string(polls_) + " list requests (" + std::to_string(failures_) + " failed), "
               + std::to_string(logBytes_) + " bytes of live log";
    }

private:
    void Configure(httplib::SSLClient& client) const
    {
        client.enable_server_certificate_verification(false);
        SSL_CTX_load_verify_locations(client.ssl_context(), certificate_.c_str(), nullptr);
        SSL_CTX_set_verify(client.ssl_context(), SSL_VERIFY_PEER, nullptr);
        client.set_read_timeout(5);
    }

    void Poll()
    {
        httplib::SSLClient client("127.0.0.1", port_);
        Configure(client);
        for (auto next = Clock::now(); next < until_; next += std::chrono::seconds(2)) {
            std::this_thread::sleep_until(next);
            const auto reply = client.Get("/api/v1/connections");
            ++polls_;
            if (!reply || reply->status != 200)
                ++failures_;
        }
    }

    void Follow()
    {
        httplib::SSLClient client("127.0.0.1", port_);
        Configure(client);
        client.set_read_timeout(20);
        while (!stop_) {
            client.Get("/api/v1/log/events", [this](const char*, std::size_t length) {
                logBytes_ += length;
                return !stop_;
            });
        }
    }

    std::uint16_t port_;
    std::string certificate_;
    Clock::time_point until_;
    std::atomic<bool> stop_{false};
    std::atomic<long> polls_{0};
    std::atomic<long> failures_{0};
    std::atomic<long> logBytes_{0};
    std::thread poller_;
    std::thread follower_;
};

} // namespace zd::bench
