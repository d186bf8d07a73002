#pragma once

// A relay on loopback that holds every chunk for half a round trip in each
// direction, so a client behind it talks to the server as over a slow link:
// the login's lines and the TLS handshake's flights each cost a round trip.
// The server sees the relay's own address (127.0.0.50, say) as the peer.
// One connection at a time is relayed, on a thread of its own.

#include "../support/Loopback.hpp"
#include "lib/posix/UniqueFileDescriptor.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace zd::e2e {

class DelayRelay {
public:
    using Clock = std::chrono::steady_clock;

    // Listens on 127.0.0.1 (port 0: any); each accepted client is connected
    // on to 127.0.0.1:serverPort from `from`. Throws std::runtime_error.
    DelayRelay(std::uint16_t serverPort, std::string from, std::chrono::milliseconds roundTrip)
        : serverPort_(serverPort), from_(std::move(from)), halfTrip_(roundTrip / 2)
    {
        listen_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address = testsupport::LoopbackAddress(0);
        socklen_t length = sizeof address;
        if (!listen_ || ::bind(listen_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listen_.Get(), 4) != 0
            || ::getsockname(listen_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("relay cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~DelayRelay()
    {
        stop_ = true;
        ::shutdown(listen_.Get(), SHUT_RDWR);
        thread_.join();
    }
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    // The port clients connect to (on 127.0.0.1).
    std::uint16_t Port() const noexcept { return port_; }

private:
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
    };
    struct Direction {
        int from;
        int to;
        std::deque<Chunk> held;
        bool ended = false;
    };

    void Run()
    {
        while (!stop_) {
            UniqueFileDescriptor client(::accept4(listen_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client)
                return;
            UniqueFileDescriptor server = ConnectOn();
            if (server)
                Relay(client.Get(), server.Get());
        }
    }

    UniqueFileDescriptor ConnectOn() const
    {
        UniqueFileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from_.c_str(), &local.sin_addr);
        const sockaddr_in server = testsupport::LoopbackAddress(serverPort_);
        std::this_thread::sleep_for(halfTrip_ * 2); // the connect's own round trip
        if (!fd || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0)
            return {};
        return fd;
    }

    // Pumps both directions until either side has closed and all it sent
    // has been passed on.
    void Relay(int client, int server)
    {
        Direction up{client, server, {}};
        Direction down{server, client, {}};
        while (!stop_) {
            const auto now = Clock::now();
            for (Direction* d : {&up, &down}) {
                while (!d->held.empty() && d->held.front().due <= now) {
                    const std::string& bytes = d->held.front().bytes;
                    (void)!::send(d->to, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                    d->held.pop_front();
                }
                if (d->ended && d->held.empty()) {
                    ::shutdown(d->to, SHUT_WR);
                    return;
                }
            }
            pollfd waiting[2] = {{client, static_cast<short>(up.ended ? 0 : POLLIN), 0},
                                 {server, static_cast<short>(down.ended ? 0 : POLLIN), 0}};
            int timeout = 50;
            for (Direction* d : {&up, &down}) {
                if (!d->held.empty()) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(d->held.front().due - now);
                    timeout = std::min(timeout, static_cast<int>(std::max<long long>(0, left.count())));
                }
            }
            if (::poll(waiting, 2, timeout) < 0)
                return;
            for (int i = 0; i < 2; ++i) {
                Direction& d = i == 0 ? up : down;
                if (waiting[i].revents == 0 || d.ended)
                    continue;
                char chunk[16384];
                const ssize_t got = ::recv(d.from, chunk, sizeof chunk, 0);
                if (got <= 0)
                    d.ended = true;
                else
                    d.held.push_back({Clock::now() + halfTrip_, std::string(chunk, static_cast<std::size_t>(got))});
            }
        }
    }

    std::uint16_t serverPort_;
    std::string from_;
    std::chrono::milliseconds halfTrip_;
    UniqueFileDescriptor listen_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace zd::e2e
