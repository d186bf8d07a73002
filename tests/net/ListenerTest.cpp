#include "net/Listener.hpp"

#include "../support/Loopback.hpp"
#include "net/Limits.hpp"
#include "net/PlainStream.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

namespace zd {
namespace {

using namespace std::chrono_literals;

// A client of the test listener from a given loopback address.
class Peer {
public:
    Peer(std::uint16_t port, const std::string& from) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        const sockaddr_in server = testsupport::LoopbackAddress(port);
        if (!fd_ || ::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || ::connect(fd_.Get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0)
            throw std::runtime_error("cannot connect from " + from);
    }
    // Sends a line and waits for the listener's "ok"; false when it closed.
    bool Say(const std::string& line)
    {
        const std::string bytes = line + "\n";
        if (::send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            return false;
        char reply[4] = {};
        std::size_t got = 0;
        while (got < 4) {
            pollfd waiting{fd_.Get(), POLLIN, 0};
            if (::poll(&waiting, 1, 5000) <= 0)
                return false;
            const ssize_t n = ::recv(fd_.Get(), reply + got, sizeof reply - got, 0);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return std::string(reply, 4) == "ok\r\n";
    }
    void Send(const std::string& bytes) { (void)!::send(fd_.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    bool Closed() const
    {
        pollfd waiting{fd_.Get(), POLLIN, 0};
        char byte = 0;
        return ::poll(&waiting, 1, 0) > 0 && ::recv(fd_.Get(), &byte, 1, MSG_DONTWAIT) <= 0;
    }

private:
    UniqueFileDescriptor fd_;
};

// A listener whose connections answer each line "ok": "enc" stands for the
// switch to TLS (the stream is replaced), "in" for a finished login.
class ListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        listener_.Listen("127.0.0.1", 0, [](const std::shared_ptr<Connection>& connection) {
            while (auto line = connection->ReadLine()) {
                if (*line == "enc")
                    connection->ReplaceStream(std::make_unique<PlainStream>(connection->Fd()));
                else if (*line == "in")
                    connection->MarkLoggedIn();
                connection->WriteLine("ok");
            }
        }, [](const std::exception&) {});
    }
    std::uint16_t Port() const { return listener_.BoundPort(); }

    Listener listener_;
};

TEST_F(ListenerTest, TheAddressHoldingMostOfTheWaitingConnectionsLosesOneNotALoginUnderWay)
{
    // 16 addresses hold the 64 waiting places with "encrypted" idle ones.
    std::vector<std::unique_ptr<Peer>> held;
    for (int i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<Peer>(Port(), "127.0.3." + std::to_string(2 + i % 16)));
        ASSERT_TRUE(held.back()->Say("enc"));
    }
    // A presenter from another address is in the middle of its login: it
    // has sent plain bytes and is the least advanced of all.
    Peer presenter(Port(), "127.0.0.1");
    presenter.Send("Log");
    std::vector<std::unique_ptr<Peer>> more;
    for (int i = 0; i < 40; ++i) {
        more.push_back(std::make_unique<Peer>(Port(), "127.0.3." + std::to_string(2 + i % 16)));
        ASSERT_TRUE(more.back()->Say("enc"));
    }
    EXPECT_FALSE(presenter.Closed());
    EXPECT_TRUE(presenter.Say("in"));
    std::size_t closed = 0;
    for (const auto& peer : held)
        closed += peer->Closed() ? 1 : 0;
    EXPECT_GE(closed, 40u) << "the attacker's oldest went";
}

TEST_F(ListenerTest, WithEqualSharesASilentConnectionGoesBeforeOneThatTalks)
{
    // 64 addresses, one waiting connection each; every other one talks.
    std::vector<std::unique_ptr<Peer>> waiting;
    for (int i = 0; i < 64; ++i) {
        waiting.push_back(std::make_unique<Peer>(Port(), "127.0.4." + std::to_string(2 + i)));
        if (i % 2 == 0) {
            ASSERT_TRUE(waiting.back()->Say("hello"));
        }
    }
    std::vector<std::unique_ptr<Peer>> newcomers;
    for (int i = 0; i < 32; ++i) {
        newcomers.push_back(std::make_unique<Peer>(Port(), "127.0.5." + std::to_string(2 + i)));
        ASSERT_TRUE(newcomers.back()->Say("hello"));
    }
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(waiting[static_cast<std::size_t>(i)]->Closed(), i % 2 == 1) << i;
}

} // namespace
} // namespace zd
