#pragma once

// Loopback TCP connections and a quiet command host for the playlist and
// upload benchmarks.

#include "protocol/CommandHost.hpp"
#include "lib/posix/UniqueFileDescriptor.hpp"
#include "net/Connection.hpp"

#include "../tests/support/Loopback.hpp"
#include "../tests/support/TempFolder.hpp"

#include <arpa/inet.h>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace zd::bench {

class QuietHost final : public CommandHost {
public:
    void Log(const std::string&) noexcept override {}
    // Runs the job inline, so work posted to the main thread is done before the call returns, with
    // no event loop in the benchmark.
    void RunOnMainThread(const std::function<void()>& job) override { job(); }
};

// A connected TCP pair on 127.0.0.1: the accepted side and the client side.
struct LoopbackPair {
    UniqueFileDescriptor server;
    UniqueFileDescriptor client;

    LoopbackPair()
    {
        // Binding port 0 lets the system choose a free port, and getsockname reads it back into
        // address so that connect reaches this listener.
        UniqueFileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address = zd::testsupport::LoopbackAddress(0);
        socklen_t length = sizeof address;
        if (!listener || ::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener.Get(), 1) != 0
            || ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        client.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::connect(client.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect on loopback");
        server.Reset(::accept(listener.Get(), nullptr, nullptr));
        listener.Close();
        // TCP_NODELAY on both ends keeps short request and reply lines from being held back, which
        // would add delay to each measured round trip.
        const int on = 1;
        ::setsockopt(client.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(server.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;

    // The server side as a Connection (which then owns the descriptor).
    std::unique_ptr<Connection> TakeServer() { return std::make_unique<Connection>(std::move(server)); }
};

inline void SendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE, and a partial send is resumed from where it stopped.
        const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            throw std::runtime_error("send failed");
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

inline std::string ReceiveLine(int fd)
{
    std::string line;
    char c = 0;
    // Reads one byte per call up to the LF. On end of stream or error the loop simply stops, so a
    // closed peer yields an empty or partial line rather than an exception.
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n')
        line += c;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

inline void ReceiveExactly(int fd, std::string& into, std::size_t count)
{
    into.resize(count);
    std::size_t have = 0;
    while (have < count) {
        const auto got = ::recv(fd, into.data() + have, count - have, 0);
        if (got <= 0)
            throw std::runtime_error("receive failed");
        have += static_cast<std::size_t>(got);
    }
}

class BenchFolder : public testsupport::TempFolder {
public:
    // The folder with a trailing separator, as the commands join names to it.
    std::string Folder() const { return Path().string() + "/"; }
};

} // namespace zd::bench
