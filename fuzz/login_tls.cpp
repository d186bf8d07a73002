// What a client sends once the login has switched to TLS: the user name and
// password lines, and after an accepted login the commands that follow. The
// client side does the plain-text part of the login and a real handshake,
// then sends the input through the TLS channel while it reads the replies.

#include "FuzzSession.hpp"
#include "lib/openssl/OpenSslOwners.hpp"
#include "lib/posix/UniqueFileDescriptor.hpp"

#include <openssl/err.h>

#include <algorithm>
#include <csignal>

namespace {

// Reads one line (up to its line end) on the plain socket; false when the
// connection ends first.
bool ReadPlainLine(int fd, std::string& line)
{
    line.clear();
    char c = 0;
    while (::recv(fd, &c, 1, 0) == 1) {
        if (c == '\n')
            return true;
        if (c != '\r')
            line += c;
    }
    return false;
}

bool SendPlain(int fd, std::string_view text)
{
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Reads what the server sent until the TLS layer wants more; false when the
// connection has ended.
bool DrainReplies(SSL* ssl)
{
    char buffer[65536];
    for (;;) {
        const int got = SSL_read(ssl, buffer, sizeof buffer);
        if (got > 0)
            continue;
        const int error = SSL_get_error(ssl, got);
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
    }
}

// "Login", "241", the identification and the handshake, then the input
// through TLS at the pace the server reads it; sending ends with a half
// close, and the client reads until the server closes.
void TlsClient(int descriptor, std::string_view input)
{
    const zd::UniqueFileDescriptor fd(descriptor);
    std::string line;
    if (!SendPlain(fd.Get(), "Login\r\n") || !ReadPlainLine(fd.Get(), line) || line != "241"
        || !SendPlain(fd.Get(), "FuzzClient 1.0\r\n"))
        return;
    const zd::SslCtxPtr context(SSL_CTX_new(TLS_client_method()));
    const zd::SslPtr ssl(context ? SSL_new(context.get()) : nullptr);
    if (!ssl || SSL_set_fd(ssl.get(), fd.Get()) != 1 || SSL_connect(ssl.get()) != 1) {
        ERR_clear_error();
        return;
    }
    SSL_set_mode(ssl.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) | O_NONBLOCK);
    bool sending = true;
    if (input.empty()) {
        ::shutdown(fd.Get(), SHUT_WR);
        sending = false;
    }
    for (;;) {
        pollfd ready{fd.Get(), static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        if (::poll(&ready, 1, 1000) < 0)
            break;
        if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) && !DrainReplies(ssl.get()))
            break;
        if (sending && (ready.revents & POLLOUT)) {
            const int sent = SSL_write(ssl.get(), input.data(), static_cast<int>(std::min<std::size_t>(input.size(), 16384)));
            if (sent > 0) {
                input.remove_prefix(static_cast<std::size_t>(sent));
            } else {
                const int error = SSL_get_error(ssl.get(), sent);
                if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ)
                    input = {};
            }
            if (input.empty()) {
                ::shutdown(fd.Get(), SHUT_WR);
                sending = false;
            }
        }
    }
    ERR_clear_error();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The client's TLS layer writes with write(), which raises SIGPIPE when
    // the server has already closed.
    std::signal(SIGPIPE, SIG_IGN);
    zd::fuzz::SharedSession().PrepareTls();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    zd::fuzz::SharedSession().Serve([input](int fd) { TlsClient(fd, input); }, false);
    return 0;
}
