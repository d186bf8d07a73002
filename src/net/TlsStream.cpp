/*
 * Wraps a connected socket in an OpenSSL session whose input and output are memory buffers, so
 * this class moves every byte between the socket and OpenSSL itself. The constructor runs the
 * whole handshake before returning. After each OpenSSL call, SendPending flushes whatever records
 * it produced to the socket, and FeedFromSocket pulls one chunk from the socket into the input
 * buffer whenever OpenSSL needs more. The peerClosed_ flag is set by reads and checked by the
 * destructor, which sends a close alert only to a peer still there.
 */
#include "net/TlsStream.hpp"

#include "lib/openssl/CertificateFingerprint.hpp"

#include "net/Limits.hpp"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace zd {
namespace {

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    // Clamped to poll's int range: a deadline 1500 ms ahead gives 1500, and one already past gives
    // 0, so poll returns at once and the caller reports a time-out.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

} // namespace

TlsStream::TlsStream(SSL_CTX* context, int fd, Role role, std::span<const std::byte> initial,
                     std::chrono::milliseconds timeout, const std::string& peerName)
    : ssl_(SSL_new(context)), fd_(fd)
{
    if (!ssl_)
        throw TlsError(OpenSslErrorText("SSL_new"));
    input_ = BIO_new(BIO_s_mem());
    output_ = BIO_new(BIO_s_mem());
    // Both are freed on failure because neither has been handed to the session yet; BIO_free
    // accepts a null pointer.
    if (input_ == nullptr || output_ == nullptr) {
        BIO_free(input_);
        BIO_free(output_);
        throw TlsError(OpenSslErrorText("BIO_new"));
    }
    BIO_set_mem_eof_return(input_, -1);  // an empty buffer means "wait", not "end"
    // From here the session owns both buffers and frees them with itself.
    SSL_set_bio(ssl_.get(), input_, output_);
    // Bytes already read from the socket by the caller are replayed first, so the handshake sees
    // the stream from its start.
    if (!initial.empty())
        BIO_write(input_, initial.data(), static_cast<int>(initial.size()));

    if (role == Role::Server) {
        SSL_set_accept_state(ssl_.get());
    } else {
        SSL_set_connect_state(ssl_.get());
        if (!peerName.empty()) {
            X509_VERIFY_PARAM* param = SSL_get0_param(ssl_.get());
            unsigned char address[16];
            // A literal IPv4 or IPv6 address is checked against the certificate's IP entries; only
            // a name is checked as a host and sent as the server name, which carries names and not
            // addresses.
            const bool isAddress = inet_pton(AF_INET, peerName.c_str(), address) == 1
                || inet_pton(AF_INET6, peerName.c_str(), address) == 1;
            if (isAddress)
                X509_VERIFY_PARAM_set1_ip_asc(param, peerName.c_str());
            else {
                X509_VERIFY_PARAM_set1_host(param, peerName.c_str(), 0);
                SSL_set_tlsext_host_name(ssl_.get(), peerName.c_str());
            }
        }
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Clears the thread's error queue so SSL_get_error judges only this call.
        ERR_clear_error();
        const int result = SSL_do_handshake(ssl_.get());
        // Flushed even on success, because the last handshake message may still sit in the output
        // buffer.
        SendPending();
        if (result == 1)
            return;
        const int error = SSL_get_error(ssl_.get(), result);
        // Only WANT_READ can be waited out: output goes to a memory buffer, which never makes a
        // write wait.
        if (error != SSL_ERROR_WANT_READ)
            throw TlsError(OpenSslErrorText("TLS handshake failed"));
        if (!FeedFromSocket(deadline))
            throw TlsError("TLS handshake failed: the peer closed the connection");
    }
}

TlsStream::~TlsStream()
{
    try {
        // A close alert is sent only after a finished handshake and while the peer has not closed;
        // errors while sending it are swallowed.
        if (!peerClosed_ && SSL_is_init_finished(ssl_.get())) {
            SSL_shutdown(ssl_.get());
            SendPending();
        }
    } catch (...) {
        // the peer may be gone already
    }
    // Leaves no errors from the shutdown in the queue for later OpenSSL calls on this thread.
    ERR_clear_error();
}

void TlsStream::SendPending()
{
    // The TLS output is drained through a small buffer: a read consumes what
    // it returns, where a reset of the memory buffer would clear its whole
    // allocation, as large as the largest write the connection ever made,
    // once for every record read later.
    char chunk[limits::kReadChunk];
    for (;;) {
        const int got = BIO_read(output_, chunk, sizeof chunk);
        if (got <= 0)
            return;
        std::size_t sent = 0;
        while (sent < static_cast<std::size_t>(got)) {
            // A blocking send with no time-out of its own; on failure the output buffer is reset,
            // dropping records not yet sent, before the throw.
            const ssize_t n = ::send(fd_, chunk + sent, static_cast<std::size_t>(got) - sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                const int error = errno;
                (void)BIO_reset(output_);
                throw SocketError(std::strerror(error));
            }
            sent += static_cast<std::size_t>(n);
        }
    }
}

// Reads what the socket has into the TLS input; false when the peer closed.
bool TlsStream::FeedFromSocket(std::chrono::steady_clock::time_point deadline)
{
    pollfd poller{fd_, POLLIN, 0};
    for (;;) {
        // Every retry shares the caller's deadline, so EINTR does not extend the wait.
        const int ready = ::poll(&poller, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw SocketError(std::strerror(errno));
        if (ready == 0)
            throw ReadTimeoutError();
        break;
    }
    char chunk[limits::kReadChunk];
    ssize_t n;
    // Only one chunk is read per call; OpenSSL asks again if the record is still incomplete.
    do {
        n = ::recv(fd_, chunk, sizeof chunk, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // A reset or broken connection is treated like an orderly close rather than an error.
        if (errno == ECONNRESET || errno == EPIPE || errno == ENOTCONN) {
            peerClosed_ = true;
            return false;
        }
        throw SocketError(std::strerror(errno));
    }
    if (n == 0) {
        peerClosed_ = true;
        return false;
    }
    BIO_write(input_, chunk, static_cast<int>(n));
    return true;
}

std::size_t TlsStream::ReadSome(std::span<std::byte> out, std::chrono::milliseconds timeout)
{
    if (out.empty())
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // SSL_read takes an int, so a larger buffer is filled at most INT_MAX bytes at a time.
    const int wanted = static_cast<int>(std::min<std::size_t>(out.size(), INT_MAX));
    for (;;) {
        ERR_clear_error();
        const int result = SSL_read(ssl_.get(), out.data(), wanted);
        SendPending();
        if (result > 0)
            return static_cast<std::size_t>(result);
        const int error = SSL_get_error(ssl_.get(), result);
        if (error == SSL_ERROR_ZERO_RETURN) {
            peerClosed_ = true;
            return 0;
        }
        if (error != SSL_ERROR_WANT_READ)
            throw TlsError(OpenSslErrorText("TLS read failed"));
        // A peer that closed the socket without a close alert also yields 0; a timed-out wait
        // throws ReadTimeoutError from FeedFromSocket.
        if (peerClosed_ || !FeedFromSocket(deadline))
            return 0;
    }
}

void TlsStream::WriteAll(std::span<const std::byte> data)
{
    // In pieces, so the encrypted copy waiting to be sent stays small
    // whatever the size of the block.
    std::size_t done = 0;
    while (done < data.size()) {
        const int chunk = static_cast<int>(std::min(data.size() - done, limits::kTlsWriteChunk));
        ERR_clear_error();
        const int result = SSL_write(ssl_.get(), data.data() + done, chunk);
        // A non-positive result is never retried.
        if (result <= 0)
            throw TlsError(OpenSslErrorText("TLS write failed"));
        SendPending();
        done += static_cast<std::size_t>(result);
    }
}

bool TlsStream::HasBufferedBytes() const noexcept
{
    // True when decrypted bytes or raw bytes not yet processed are waiting in memory, which the
    // socket's own readiness would not show.
    return SSL_pending(ssl_.get()) > 0 || BIO_ctrl_pending(input_) > 0;
}

std::string TlsStream::Version() const
{
    return SSL_get_version(ssl_.get());
}

std::string TlsStream::Cipher() const
{
    return SSL_get_cipher_name(ssl_.get());
}

std::string TlsStream::PeerFingerprint() const
{
    return Sha256Fingerprint(SSL_get0_peer_certificate(ssl_.get()));
}

} // namespace zd
