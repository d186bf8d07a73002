/*
 * Tests that the About dialog shows the given local address and fetches the public one over HTTP
 * from the URL in ZODAVIZI_PUBLIC_IP_URL. OneAnswer is a one-shot loopback HTTP server on its own
 * thread that records the request, so the User-Agent can be checked. InfoAfter runs the Qt event
 * loop until the dialog's text contains a wanted word or 3 s pass. The second test points the URL
 * at a port that refuses connections, so only the local line may appear. Each test sets the
 * variable before making the dialog and unsets it at the end.
 */
#include "WindowFixture.hpp"

#include "../support/Loopback.hpp"
#include "gui/AboutDialog.hpp"
#include "lib/posix/UniqueFileDescriptor.hpp"

#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <poll.h>

#include <thread>

namespace zd::test {
namespace {

// Answers one HTTP request on 127.0.0.1 with the body, then closes.
class OneAnswer {
public:
    // The listening socket is made before the thread starts, so the thread only waits on an
    // existing descriptor.
    explicit OneAnswer(std::string body) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        // Port 0 lets the kernel pick a free port; getsockname then reads back which one, and that
        // port goes into Url().
        sockaddr_in address = testsupport::LoopbackAddress(0);
        socklen_t length = sizeof address;
        ::bind(fd_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_.Get(), 1);
        ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // request_ is written before the reply is sent, so by the time the dialog shows the
        // answer, the request is already recorded.
        thread_ = std::thread([this, body = std::move(body)] {
            pollfd ready{fd_.Get(), POLLIN, 0};
            // Waits at most 10 s for a client; with none, the thread ends without answering, so
            // the destructor's join cannot hang forever.
            if (::poll(&ready, 1, 10000) <= 0)
                return;
            const UniqueFileDescriptor client(::accept(fd_.Get(), nullptr, nullptr));
            char buffer[4096];
            // One recv of up to 4096 bytes; a failed recv returns -1, which is clamped to 0,
            // leaving an empty request.
            request_ = std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(0, ::recv(client.Get(), buffer, sizeof buffer, 0))));
            // Content-Length plus "Connection: close" tell the client where the body ends.
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size())
                                      + "\r\nConnection: close\r\n\r\n" + body;
            (void)::send(client.Get(), reply.data(), reply.size(), MSG_NOSIGNAL);
        });
    }
    // Blocks until the thread has answered or its 10 s wait has run out.
    ~OneAnswer() { thread_.join(); }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ip"; }
    const std::string& Request() const { return request_; }

private:
    UniqueFileDescriptor fd_;
    std::uint16_t port_ = 0;
    std::string request_;
    std::thread thread_;
};

QString InfoAfter(gui::AboutDialog& about, const QString& wanted)
{
    auto* info = about.findChild<QPlainTextEdit*>("Info");
    QElapsedTimer timer;
    timer.start();
    // Returns the text whether or not the word appeared, so a test expecting its absence waits the
    // full 3000 ms in 20 ms slices.
    while (!info->toPlainText().contains(wanted) && timer.elapsed() < 3000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return info->toPlainText();
}

TEST_F(WindowFixture, AboutShowsTheLocalAndThePublicAddress)
{
    // The body ends in a newline, but the expected text does not, so the dialog strips it.
    OneAnswer service("203.0.113.7\n");
    ::setenv("ZODAVIZI_PUBLIC_IP_URL", service.Url().c_str(), 1);
    gui::AboutDialog about("192.168.1.20");
    EXPECT_EQ(about.windowTitle(), "About Vornelle ZO Davizi");
    about.show();
    EXPECT_EQ(InfoAfter(about, "Public"), "Local  IP: 192.168.1.20\nPublic IP: 203.0.113.7");
    EXPECT_NE(service.Request().find("User-Agent: Mozilla/5.0 (compatible; Vornelle)"), std::string::npos);
    about.hide();
    ::unsetenv("ZODAVIZI_PUBLIC_IP_URL");
}

TEST_F(WindowFixture, AboutWithoutAnAnswerShowsTheLocalAddressOnly)
{
    // A port that is bound but not listening refuses the connection.
    UniqueFileDescriptor held(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Binding without listen keeps the port reserved; a connect to it is refused at once rather
    // than timing out.
    sockaddr_in address = testsupport::LoopbackAddress(0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(held.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::getsockname(held.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    const std::string dead = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/ip";
    ::setenv("ZODAVIZI_PUBLIC_IP_URL", dead.c_str(), 1);
    gui::AboutDialog about("10.0.0.5");
    about.show();
    // "Public" never appears here, so this line only returns after InfoAfter's 3 s limit.
    EXPECT_EQ(InfoAfter(about, "Public"), "Local  IP: 10.0.0.5");
    about.hide();
    // The port is released only after the dialog is hidden.
    held.Reset();
    ::unsetenv("ZODAVIZI_PUBLIC_IP_URL");
}

} // namespace
} // namespace zd::test
