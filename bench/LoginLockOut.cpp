// The lock-out figure against the real server (zodavizi --headless on a demo
// copy, loopback only): an attacker without an account holds idle
// connections that went through the TLS handshake, from 127.0.0.2 and up,
// opening new ones at a steady rate; meanwhile a presenter behind a relay
// with a 100 ms round trip logs in 20 times from 127.0.0.50. Printed per
// attack: the logins that succeeded and their times (connect to "OK"), what
// the attacker opened and held. The quiet server is the anchor.
//
// bench_LoginLockOut [LOGINS]  (default 20)

#include "ProcessSamples.hpp"

#include "../tests/e2e/DelayRelay.hpp"
#include "../tests/e2e/DemoInstallation.hpp"
#include "../tests/e2e/IdleTlsAttack.hpp"
#include "../tests/e2e/RawClient.hpp"
#include "../tests/e2e/ServerProcess.hpp"

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace zd::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Logins {
    int succeeded = 0;
    int withinTwoSeconds = 0;
    std::vector<double> millis;
    std::map<std::string, int> failures;
};

Logins PacedLogins(std::uint16_t port, int count)
{
    e2e::DelayRelay relay(port, "127.0.0.50", 100ms);
    Logins logins;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        std::string reply;
        try {
            e2e::RawClient presenter(relay.Port());
            reply = presenter.Login("demo", "demo");
        } catch (const std::exception& error) {
            reply = error.what();
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        logins.millis.push_back(ms);
        if (reply == "OK") {
            ++logins.succeeded;
            logins.withinTwoSeconds += ms <= 2000 ? 1 : 0;
        } else {
            ++logins.failures[reply];
        }
    }
    return logins;
}

void Print(const char* what, const Logins& logins, int count)
{
    std::printf("%-52s %2d of %d logins OK (%d within 2 s): median %.0f ms, slowest %.0f ms", what,
                logins.succeeded, count, logins.withinTwoSeconds, Percentile(logins.millis, 0.5),
                Percentile(logins.millis, 1));
    for (const auto& [reply, n] : logins.failures)
        std::printf("; %dx %s", n, reply.c_str());
    std::printf("\n");
}

int Run(int count)
{
    ::setenv("ZODAVIZI_UPNP", "off", 1);
    std::signal(SIGPIPE, SIG_IGN);
    e2e::DemoInstallation demo;
    const std::uint16_t port = e2e::FreePort();
    auto server = e2e::RunHeadlessServer(demo.RootArgument(), port);

    const Logins quiet = PacedLogins(port, count);
    Print("anchor, quiet server:", quiet, count);
    bool allIn = quiet.succeeded == count;

    const struct {
        const char* what;
        e2e::IdleTlsAttack::Plan plan;
    } attacks[] = {
        {"idle TLS from 16 addresses, hold 64, 10 new/s:", {16, 64, 10}},
        {"idle TLS from 8 addresses, hold 64, 3 new/s:", {8, 64, 3}},
        {"idle TLS from 16 addresses, hold 64, 30 new/s:", {16, 64, 30}},
        {"idle TLS from 64 addresses, hold 64, 30 new/s:", {64, 64, 30}},
    };
    for (const auto& attack : attacks) {
        e2e::IdleTlsAttack attacker(port, attack.plan);
        std::this_thread::sleep_for(8s); // the attacker builds up its hold
        const int heldBefore = attacker.Held();
        const Logins logins = PacedLogins(port, count);
        Print(attack.what, logins, count);
        std::printf("%-52s opened %d, handshakes %d, closed by the server %d, held %d before the logins, "
                    "at most %d\n",
                    "", attacker.Opened(), attacker.Handshakes(), attacker.ClosedByServer(), heldBefore,
                    attacker.MostHeld());
        allIn = allIn && logins.succeeded == count;
    }
    std::printf("server %s\n", server->Running() ? "running" : "DIED");
    return allIn && server->Running() ? 0 : 1;
}

} // namespace
} // namespace zd::bench

int main(int argc, char** argv)
{
    try {
        return zd::bench::Run(argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 20);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_LoginLockOut: %s\n", error.what());
        return 2;
    }
}
