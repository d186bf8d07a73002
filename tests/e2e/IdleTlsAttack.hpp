#pragma once

// An attacker without an account, on a thread of its own: it opens
// connections from 127.0.0.2, 127.0.0.3 ... in turn, takes each through
// "Login", the identification line and the TLS handshake, and then lets it
// idle, opening a new one at a steady rate and holding at most a given
// number (its own oldest goes when it holds that many). It counts what it
// opened, what completed the handshake and what the server closed.

#include "RawClient.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>

namespace zd::e2e {

class IdleTlsAttack {
public:
    struct Plan {
        int addresses = 16;   // 127.0.0.2 and up
        int hold = 64;        // idle post-handshake connections held at most
        double perSecond = 10; // new connections a second
    };

    IdleTlsAttack(std::uint16_t port, Plan plan) : port_(port), plan_(plan)
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~IdleTlsAttack()
    {
        stop_ = true;
        thread_.join();
    }
    IdleTlsAttack(const IdleTlsAttack&) = delete;
    IdleTlsAttack& operator=(const IdleTlsAttack&) = delete;

    int Opened() const noexcept { return opened_; }
    int Handshakes() const noexcept { return handshakes_; }
    int ClosedByServer() const noexcept { return closedByServer_; }
    int Held() const noexcept { return held_; }
    int MostHeld() const noexcept { return mostHeld_; }

private:
    void Run()
    {
        std::deque<std::unique_ptr<RawClient>> held;
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; !stop_; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long long>(i * 1e6 / plan_.perSecond)));
            // What the server closed is gone; the own oldest makes room.
            const auto before = held.size();
            held.erase(std::remove_if(held.begin(), held.end(),
                                      [](const auto& client) { return client->ServerClosed(std::chrono::milliseconds(0)); }),
                       held.end());
            closedByServer_ += static_cast<int>(before - held.size());
            if (static_cast<int>(held.size()) >= plan_.hold)
                held.pop_front();
            try {
                auto client = std::make_unique<RawClient>(
                    port_, "127.0.0." + std::to_string(2 + i % plan_.addresses));
                ++opened_;
                client->WriteLine("Login");
                if (client->ReadLine(std::chrono::seconds(2)) != "241")
                    continue;
                client->WriteLine("idle attacker");
                client->StartTls();
                ++handshakes_;
                held.push_back(std::move(client));
            } catch (const std::exception&) {
                // refused or closed on the way: the next one
            }
            held_ = static_cast<int>(held.size());
            mostHeld_ = std::max(mostHeld_.load(), held_.load());
        }
    }

    std::uint16_t port_;
    Plan plan_;
    std::atomic<bool> stop_{false};
    std::atomic<int> opened_{0};
    std::atomic<int> handshakes_{0};
    std::atomic<int> closedByServer_{0};
    std::atomic<int> held_{0};
    std::atomic<int> mostHeld_{0};
    std::thread thread_;
};

} // namespace zd::e2e
