/*
 * Drives a Connection over one end of a UNIX socket pair while the test plays the peer on the
 * other end. The tests cover how ReadLine splits lines and when it returns nothing, throws a
 * timeout or refuses a long line. They also cover how ReadExact joins buffered and fresh bytes,
 * how a hang-up or a Close from another thread ends a read, how the login stage follows what is
 * read and the stream replaced, and that SetNoDelay sets TCP_NODELAY.
 */
#include "net/Connection.hpp"

#include "common/Error.hpp"
#include "../support/Loopback.hpp"
#include "lib/posix/UniqueFileDescriptor.hpp"
#include "net/PlainStream.hpp"

#include <gtest/gtest.h>

#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zd {
namespace {

// A Connection over one end of a socket pair; the test writes the other end.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        connection_ = std::make_unique<Connection>(ends[0]);
        peer_.Reset(ends[1]);
        // Long enough for any expected read, yet a test waiting for bytes never sent fails instead
        // of hanging.
        connection_->SetReadTimeout(std::chrono::milliseconds(2000));
    }
    void TearDown() override { peer_.Reset(); }
    void Send(const std::string& bytes) { ASSERT_EQ(::write(peer_.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void HangUp() { peer_.Reset(); }
    std::string Received()
    {
        char buffer[256];
        // MSG_DONTWAIT returns at once, so nothing written yet reads as an empty string rather
        // than blocking.
        const ssize_t got = ::recv(peer_.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }

    std::unique_ptr<Connection> connection_;
    UniqueFileDescriptor peer_;
};

TEST_F(ConnectionTest, LinesEndAtLfWithoutTheCrBeforeIt)
{
    Send("Login\r\nplain\n\r\nkeeps\rinner\r\r\nrest");
    EXPECT_EQ(connection_->ReadLine(), "Login");
    EXPECT_EQ(connection_->ReadLine(), "plain");
    EXPECT_EQ(connection_->ReadLine(), "");
    // Only the one CR right before LF is stripped: the CR inside the line and the first of the two
    // before LF stay.
    EXPECT_EQ(connection_->ReadLine(), "keeps\rinner\r");
    EXPECT_TRUE(connection_->BytesWaiting());
    // The unfinished line is handed over raw, e.g. to the TLS layer.
    const auto rest = connection_->TakeBufferedBytes();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rest.data()), rest.size()), "rest");
    EXPECT_FALSE(connection_->BytesWaiting());

    connection_->WriteLine("241");
    connection_->Write(std::string_view("raw"));
    // WriteLine ends its line with CR LF; Write adds nothing.
    EXPECT_EQ(Received(), "241\r\nraw");
}

TEST_F(ConnectionTest, TimeOutsAndTheLongestLine)
{
    connection_->SetReadTimeout(std::chrono::milliseconds(30));
    // With nothing buffered the timeout is an ordinary end, so ReadLine returns nullopt; with half
    // a line buffered it throws, and the half is kept for the next call.
    EXPECT_EQ(connection_->ReadLine(), std::nullopt); // nothing read
    Send("half");
    EXPECT_THROW(connection_->ReadLine(), ReadTimeoutError);
    Send(" line\n");
    EXPECT_EQ(connection_->ReadLine(), "half line"); // nothing lost

    Send(std::string(16, 'x') + "\r\n");
    // The limit counts the line without its ending: 16 characters plus CR LF pass, 17 plus LF are
    // refused.
    EXPECT_EQ(connection_->ReadLine(16), std::string(16, 'x'));
    Send(std::string(17, 'y') + "\n");
    EXPECT_THROW(connection_->ReadLine(16), SocketError);
}

TEST_F(ConnectionTest, ExactReadsSpanTheBufferAndTheSocket)
{
    Send("head\nABCDEFGH");
    EXPECT_EQ(connection_->ReadLine(), "head");
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Send("IJ");
    });
    std::array<std::byte, 10> bytes{};
    // The 8 bytes left in the buffer after "head" come first; the read then waits on the socket
    // for the last 2, sent 20 ms later.
    connection_->ReadExact(bytes);
    late.join();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "ABCDEFGHIJ");
    Send("xy");
    HangUp();
    std::array<std::byte, 3> more{};
    // Only 2 of the 3 bytes arrive before the peer closes, so the read fails rather than coming
    // back short.
    EXPECT_THROW(connection_->ReadExact(more), ConnectionClosedError);
}

TEST_F(ConnectionTest, PeerHangingUpEndsTheRead)
{
    Send("unfinished");
    HangUp();
    // A partial line at the end of input is not handed back as a line.
    EXPECT_THROW(connection_->ReadLine(), ConnectionClosedError);
}

TEST_F(ConnectionTest, CloseFromAnotherThreadWakesABlockedRead)
{
    connection_->SetReadTimeout(std::chrono::seconds(30));
    std::thread closer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Close must wake the ReadLine blocked in the main thread long before its 30 s timeout.
        connection_->Close();
    });
    EXPECT_THROW(connection_->ReadLine(), ConnectionClosedError);
    closer.join();
    EXPECT_TRUE(connection_->IsClosed());
    EXPECT_THROW(connection_->WriteLine("late"), SocketError);
}

TEST_F(ConnectionTest, TheLoginStageMovesOnWithWhatArrives)
{
    using Stage = Connection::LoginStage;
    EXPECT_EQ(connection_->Stage(), Stage::Silent);
    auto since = connection_->StageSince();
    Send("Login\r\n");
    ASSERT_EQ(connection_->ReadLine(), "Login");
    EXPECT_EQ(connection_->Stage(), Stage::Talking);
    // StageSince moves only when the stage changes; GE allows for a clock that has not ticked.
    EXPECT_GE(connection_->StageSince(), since);
    since = connection_->StageSince();
    Send("more\r\n");
    ASSERT_EQ(connection_->ReadLine(), "more");
    EXPECT_EQ(connection_->StageSince(), since) << "more plain bytes are the same stage";
    // The switch to TLS, as the listener sees it, with a plain stream in its place.
    connection_->ReplaceStream(std::make_unique<PlainStream>(connection_->Fd()));
    EXPECT_EQ(connection_->Stage(), Stage::Encrypted);
    EXPECT_GE(connection_->StageSince(), since);
    Send("name\r\n");
    ASSERT_EQ(connection_->ReadLine(), "name");
    // Once encrypted, the next line read moves the stage on to Credentials.
    EXPECT_EQ(connection_->Stage(), Stage::Credentials);
}

TEST(ConnectionNoDelay, SetsTcpNoDelayOnTheSocket)
{
    UniqueFileDescriptor listening(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = testsupport::LoopbackAddress(0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listening.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening.Get(), 1), 0);
    // Port 0 lets the system pick a free port; getsockname reads it back for the client.
    ASSERT_EQ(::getsockname(listening.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const UniqueFileDescriptor client = testsupport::ConnectLoopback(ntohs(address.sin_port));
    ASSERT_TRUE(client.IsDefined());
    Connection accepted(::accept(listening.Get(), nullptr, nullptr));
    const auto noDelay = [&] {
        int value = -1;
        socklen_t size = sizeof value;
        ::getsockopt(accepted.Fd(), IPPROTO_TCP, TCP_NODELAY, &value, &size);
        return value;
    };
    // A freshly accepted socket starts with TCP_NODELAY off, so the later nonzero value comes from
    // SetNoDelay.
    EXPECT_EQ(noDelay(), 0);
    accepted.SetNoDelay();
    EXPECT_NE(noDelay(), 0);
}

} // namespace
} // namespace zd
