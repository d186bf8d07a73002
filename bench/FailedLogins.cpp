// Failed logins from one address against the real server (zodavizi
// --headless on a demo copy, loopback only), each timed from its password
// to its "Fail". The first attempts go one after another until one waits
// the longest wait; the rest run PARALLEL at a time (all an address may
// have pending), as an attacker would. A login from another address runs
// meanwhile as the anchor; a right password from the throttled address
// ends the run.
//
// bench_FailedLogins [ATTEMPTS [PARALLEL]]  (defaults 100 and 8)

#include "ProcessSamples.hpp"

#include "../tests/e2e/DemoInstallation.hpp"
#include "../tests/e2e/RawClient.hpp"
#include "../tests/e2e/ServerProcess.hpp"

#include "net/Limits.hpp"

#include <atomic>
#include <mutex>
#include <thread>

namespace zd::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kAttacker = "127.0.0.10";

struct Attempt {
    std::string reply;
    double waitMs = 0;  // from the password to the reply
    double answeredAt = 0;  // seconds since the run began
};

// One login from the address; the reply and its wait after the password.
Attempt TryLogin(std::uint16_t port, const std::string& from, const std::string& password, Clock::time_point begin)
{
    Attempt attempt;
    try {
        e2e::RawClient client(port, from);
        client.WriteLine("Login");
        if (client.ReadLine() != "241")
            return {"no greeting", 0, 0};
        client.WriteLine("FailedLogins bench");
        client.StartTls();
        client.WriteLine("demo");
        client.WriteLine(password);
        const auto sent = Clock::now();
        attempt.reply = client.ReadLine(limits::kLoginTime + limits::kLoginLongestDelay).value_or("<nothing>");
        attempt.waitMs = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    } catch (const std::exception& error) {
        attempt.reply = error.what();
    }
    attempt.answeredAt = std::chrono::duration<double>(Clock::now() - begin).count();
    return attempt;
}

int Run(int attempts, int parallel)
{
    ::setenv("ZODAVIZI_UPNP", "off", 1);
    e2e::DemoInstallation demo;
    const std::uint16_t port = e2e::FreePort();
    auto server = e2e::RunHeadlessServer(demo.RootArgument(), port);
    const auto begin = Clock::now();

    std::vector<Attempt> done;
    while (static_cast<int>(done.size()) < attempts) {
        done.push_back(TryLogin(port, kAttacker, "wrong", begin));
        if (done.back().waitMs >= static_cast<double>(limits::kLoginLongestDelay.count()) * 0.95)
            break;
    }
    const std::size_t sequential = done.size();

    // A connection the per-address limit closes at once (the server has not
    // yet let go of the same worker's last one) is no attempt: it is
    // counted apart and the worker tries again.
    std::mutex mutex;
    std::atomic<int> next{static_cast<int>(done.size())};
    std::atomic<int> closedAtOnce{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < parallel; ++w)
        workers.emplace_back([&] {
            while (next++ < attempts) {
                Attempt attempt = TryLogin(port, kAttacker, "wrong", begin);
                for (; attempt.reply == "no greeting"; attempt = TryLogin(port, kAttacker, "wrong", begin)) {
                    ++closedAtOnce;
                    std::this_thread::sleep_for(50ms);
                }
                std::lock_guard lock(mutex);
                done.push_back(std::move(attempt));
            }
        });
    const Attempt anchor = TryLogin(port, "127.0.0.11", "demo", begin);
    for (auto& worker : workers)
        worker.join();
    const Attempt right = TryLogin(port, kAttacker, "demo", begin);
    const Attempt afterRight = TryLogin(port, kAttacker, "wrong", begin);
    const double total = std::chrono::duration<double>(Clock::now() - begin).count();

    int fails = 0;
    std::printf("attempt  reply  wait ms  answered at s\n");
    for (std::size_t i = 0; i < done.size(); ++i) {
        fails += done[i].reply == "Fail" ? 1 : 0;
        if (i < sequential + 2 || i + 3 >= done.size() || i % 10 == 9)
            std::printf("%7zu  %-5s %8.0f %14.1f%s\n", i + 1, done[i].reply.c_str(), done[i].waitMs,
                        done[i].answeredAt, i < sequential ? "  (one after another)" : "");
    }
    std::printf("%zu attempts from %s (%zu one after another, then %d at a time): %d answered \"Fail\", "
                "the last answered waited %.1f s, %.0f s for all\n",
                done.size(), kAttacker.c_str(), sequential, parallel, fails, done.back().waitMs / 1000,
                done.back().answeredAt);
    std::printf("connections from %s closed at once by the per-address limit (tried again): %d\n",
                kAttacker.c_str(), closedAtOnce.load());
    std::printf("anchor, right password from 127.0.0.11 during the attempts: %s after %.0f ms\n",
                anchor.reply.c_str(), anchor.waitMs);
    std::printf("right password from %s at the end: %s after %.1f s; a wrong one then: %s after %.0f ms\n",
                kAttacker.c_str(), right.reply.c_str(), right.waitMs / 1000, afterRight.reply.c_str(),
                afterRight.waitMs);
    std::printf("whole run %.0f s; server %s\n", total, server->Running() ? "running" : "DIED");
    const bool sound = fails == static_cast<int>(done.size()) && anchor.reply == "OK" && right.reply == "OK";
    return sound ? 0 : 1;
}

} // namespace
} // namespace zd::bench

int main(int argc, char** argv)
{
    const int attempts = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 100;
    const int parallel = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 8;
    try {
        return zd::bench::Run(attempts, parallel);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_FailedLogins: %s\n", error.what());
        return 2;
    }
}
