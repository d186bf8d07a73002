// Nobody without an account keeps a presenter from logging in: an attacker
// of the test's own holds idle connections that went through the TLS
// handshake, from 127.0.0.2 and up, while a presenter behind a relay with a
// 100 ms round trip logs in again and again from another address.

#include "DelayRelay.hpp"
#include "DemoInstallation.hpp"
#include "IdleTlsAttack.hpp"
#include "RawClient.hpp"
#include "ServerProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace zd::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class LockOut : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = FreePort();
        server = RunHeadlessServer(demo.RootArgument(), port);
    }
    DemoInstallation demo;
    std::uint16_t port = 0;
    std::unique_ptr<ServerProcess> server;
};

TEST_F(LockOut, PresentersLogInWhileIdleEncryptedConnectionsFloodTheServer)
{
    const struct {
        const char* what;
        IdleTlsAttack::Plan plan;
        const char* presenterAddress;
    } attacks[] = {
        {"64 held from 16 addresses, 10 new a second", {16, 64, 10}, "127.0.0.50"},
        // Fast enough to keep the waiting room full in spite of the
        // deadlines: then the fair choice of whom to close decides.
        {"64 held from 16 addresses, 30 new a second", {16, 64, 30}, "127.0.0.1"},
        {"64 held from 8 addresses, 30 new a second", {8, 64, 30}, "127.0.0.50"},
    };
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.what);
        IdleTlsAttack attacker(port, attack.plan);
        // Let the attacker build up its hold first.
        const auto rampEnd = Clock::now() + 10s;
        while (attacker.Held() < attack.plan.hold * 3 / 4 && Clock::now() < rampEnd)
            std::this_thread::sleep_for(100ms);
        DelayRelay relay(port, attack.presenterAddress, 100ms);
        int succeeded = 0;
        // A login the server shuts out fails here: it is never retried.
        // (bench_LoginLockOut times them.)
        for (int i = 0; i < 20; ++i) {
            std::string reply;
            try {
                RawClient presenter(relay.Port());
                reply = presenter.Login("demo", "demo");
            } catch (const std::exception& error) {
                reply = error.what();
            }
            EXPECT_EQ(reply, "OK") << "login " << i;
            succeeded += reply == "OK" ? 1 : 0;
        }
        EXPECT_EQ(succeeded, 20);
        EXPECT_GT(attacker.Handshakes(), 30) << "the attack ran";
    }
    EXPECT_TRUE(server->Running());
}

// Connections that sit silent, or silent inside TLS, are closed after a few
// seconds; one that is talking (an unfinished line) lasts to the login time.
TEST_F(LockOut, IdleConnectionsAreClosedAtTheirStagesDeadline)
{
    RawClient silent(port, "127.0.0.2");
    RawClient encrypted(port, "127.0.0.3");
    encrypted.WriteLine("Login");
    ASSERT_EQ(encrypted.ReadLine(), "241");
    encrypted.WriteLine("idle after the handshake");
    encrypted.StartTls();
    RawClient talking(port, "127.0.0.4");
    talking.Write("Log");
    const auto start = Clock::now();
    EXPECT_TRUE(silent.ServerClosed(15s));
    EXPECT_TRUE(encrypted.ServerClosed(15s));
    EXPECT_GE(Clock::now() - start, 4s);
    EXPECT_FALSE(talking.ServerClosed(0ms));
    // A client that sent its name inside TLS is past that deadline.
    RawClient named(port, "127.0.0.5");
    named.WriteLine("Login");
    ASSERT_EQ(named.ReadLine(), "241");
    named.WriteLine("slow typist");
    named.StartTls();
    named.WriteLine("demo");
    EXPECT_FALSE(named.ServerClosed(7s));
    named.WriteLine("demo");
    EXPECT_EQ(named.ReadLine(), "OK");
}

} // namespace
} // namespace zd::e2e
