#include "net/PlainStream.hpp"

#include "common/Error.hpp"
#include "net/Limits.hpp"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace zd {

namespace {

std::string SystemMessage(int error)
{
    return std::strerror(error);
}

} // namespace

std::size_t PlainStream::ReadSome(std::span<std::byte> out, std::chrono::milliseconds timeout)
{
    if (out.empty())
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting{fd_, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw SocketError(SystemMessage(errno));
        }
        if (ready == 0)
            throw ReadTimeoutError();
        const ssize_t got = ::recv(fd_, out.data(), out.size(), 0);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;
        throw SocketError(SystemMessage(errno));
    }
}

void PlainStream::WriteAll(std::span<const std::byte> data)
{
    // The write time-out counts from the last byte the kernel took: the
    // socket's own send time-out restarts with every call, so a peer that
    // takes a few bytes now and then, or a call that took some before it
    // waited, could hold the thread for twice as long.
    auto lastProgress = std::chrono::steady_clock::now();
    while (!data.empty()) {
        const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            data = data.subspan(static_cast<std::size_t>(sent));
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throw SocketError(SystemMessage(errno));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            lastProgress + limits::kWriteTimeout - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw WriteTimeoutError();
        pollfd writable{fd_, POLLOUT, 0};
        if (::poll(&writable, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            throw SocketError(SystemMessage(errno));
    }
}

} // namespace zd
