// Idle sockets against the real server (zodavizi --headless on a demo copy,
// loopback only): 1,000 connections that never send a byte, opened from
// 127.0.0.2, 127.0.0.3 ... (8 per address), then logins from 127.0.0.1,
// timed from the connect to "OK"; then logins while a flood goes on (a
// thread keeps opening idle sockets from other addresses). The server's
// open descriptors are sampled throughout; the same logins on the quiet
// server are the anchor.
//
// bench_IdleSocketFlood [SOCKETS]  (default 1000)

#include "ProcessSamples.hpp"

#include "../tests/e2e/DemoInstallation.hpp"
#include "../tests/e2e/RawClient.hpp"
#include "../tests/e2e/ServerProcess.hpp"

#include <atomic>
#include <csignal>
#include <deque>
#include <map>
#include <memory>
#include <thread>

namespace zd::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kLogins = 20;
constexpr int kPerAddress = 8;

std::string FloodAddress(int socket)
{
    // 127.0.0.2 to 127.0.0.251, then 127.0.1.2 and on.
    const int host = socket / kPerAddress;
    return "127.0." + std::to_string(host / 250) + "." + std::to_string(2 + host % 250);
}

struct LoginTimes {
    std::vector<double> millis;
    int failed = 0;
    std::map<std::string, int> failures;  // by reply or error
};

// Logins from 127.0.0.1, each timed from the connect to its reply.
LoginTimes TimeLogins(std::uint16_t port, int count)
{
    LoginTimes times;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        try {
            e2e::RawClient client(port);
            const std::string reply = client.Login("demo", "demo");
            times.millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (reply != "OK") {
                ++times.failed;
                ++times.failures[reply];
            }
        } catch (const std::exception& error) {
            ++times.failed;
            ++times.failures[error.what()];
        }
    }
    return times;
}

void PrintLogins(const char* what, const LoginTimes& times)
{
    std::printf("%-44s %2d logins, %2d failed: median %.1f ms, slowest %.1f ms", what, kLogins, times.failed,
                Percentile(times.millis, 0.5), Percentile(times.millis, 1));
    for (const auto& [reply, count] : times.failures)
        std::printf("; %dx %s", count, reply.c_str());
    std::printf("\n");
}

// Logins while a thread keeps opening idle sockets from other addresses at
// `rate` a second (0: as fast as it can), holding the latest 1,000.
LoginTimes TimeLoginsInFlood(std::uint16_t port, pid_t pid, int rate, std::vector<double>& achieved,
                             std::size_t& peakDescriptors)
{
    std::atomic<bool> flooding{true};
    std::atomic<int> opened{0};
    std::thread flood([&] {
        std::deque<std::unique_ptr<e2e::RawClient>> held;
        const auto start = Clock::now();
        for (int i = 0; flooding; ++i) {
            if (rate > 0)
                std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * i / rate));
            try {
                held.push_back(std::make_unique<e2e::RawClient>(port, FloodAddress(i % 8000)));
                ++opened;
            } catch (const std::exception&) {
            }
            if (held.size() > 1000)
                held.pop_front();
        }
    });
    std::thread sampler([&] {
        while (flooding) {
            peakDescriptors = std::max(peakDescriptors, OpenDescriptors(pid));
            std::this_thread::sleep_for(20ms);
        }
    });
    std::this_thread::sleep_for(1s);
    const int openedBefore = opened;
    const auto start = Clock::now();
    LoginTimes times = TimeLogins(port, kLogins);
    achieved.push_back((opened - openedBefore) / std::chrono::duration<double>(Clock::now() - start).count());
    flooding = false;
    flood.join();
    sampler.join();
    return times;
}

int Run(int sockets)
{
    ::setenv("ZODAVIZI_UPNP", "off", 1);
    std::signal(SIGPIPE, SIG_IGN);  // a login the server closed fails, not the program
    e2e::DemoInstallation demo;
    const std::uint16_t port = e2e::FreePort();
    auto server = e2e::RunHeadlessServer(demo.RootArgument(), port);
    const pid_t pid = server->Pid();

    const std::size_t quietDescriptors = OpenDescriptors(pid);
    const LoginTimes quiet = TimeLogins(port, kLogins);

    std::size_t peak = quietDescriptors;
    const auto floodStart = Clock::now();
    std::vector<std::unique_ptr<e2e::RawClient>> idle;
    for (int i = 0; i < sockets; ++i) {
        idle.push_back(std::make_unique<e2e::RawClient>(port, FloodAddress(i)));
        if (i % 50 == 0)
            peak = std::max(peak, OpenDescriptors(pid));
    }
    const double floodMs = std::chrono::duration<double, std::milli>(Clock::now() - floodStart).count();
    peak = std::max(peak, OpenDescriptors(pid));
    const LoginTimes afterFlood = TimeLogins(port, kLogins);
    std::size_t stillOpen = 0;
    for (const auto& socket : idle)
        stillOpen += socket->ServerClosed(5ms) ? 0 : 1;
    std::this_thread::sleep_for(1s);
    const std::size_t settled = OpenDescriptors(pid);
    idle.clear();

    std::vector<std::pair<int, LoginTimes>> during;
    std::vector<double> achieved;
    std::size_t floodPeak = 0;
    for (const int rate : {200, 1000, 0})
        during.emplace_back(rate, TimeLoginsInFlood(port, pid, rate, achieved, floodPeak));

    std::printf("%d idle sockets from %s to %s opened in %.0f ms\n", sockets, FloodAddress(0).c_str(),
                FloodAddress(sockets - 1).c_str(), floodMs);
    PrintLogins("anchor, quiet server:", quiet);
    PrintLogins("with the idle sockets held:", afterFlood);
    for (std::size_t i = 0; i < during.size(); ++i) {
        char what[64];
        std::snprintf(what, sizeof what, "during a flood of %.0f connections/s:", achieved[i]);
        PrintLogins(what, during[i].second);
    }
    std::printf("idle sockets the server still held after the logins: %zu of %d\n", stillOpen, sockets);
    std::printf("server descriptors: %zu quiet, highest %zu while opening, %zu a second later, highest %zu in the "
                "continuing floods; server %s\n",
                quietDescriptors, peak, settled, floodPeak, server->Running() ? "running" : "DIED");
    return quiet.failed == 0 && afterFlood.failed == 0 && server->Running() ? 0 : 1;
}

} // namespace
} // namespace zd::bench

int main(int argc, char** argv)
{
    try {
        return zd::bench::Run(argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 1000);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_IdleSocketFlood: %s\n", error.what());
        return 2;
    }
}
