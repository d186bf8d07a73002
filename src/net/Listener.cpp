/*
 * Accepts TCP connections on one thread and serves each on a thread of its own, keeping them in a
 * list guarded by mutex_. The accepting thread wakes on a new peer, on a byte in the wake pipe, or
 * every login-check interval; each time it closes connections past their login deadlines and
 * reports limit counts. A new peer must pass Admit under the lock before it is added. Its thread
 * runs the serve handler, closes the connection and sets finished; JoinFinished then joins the
 * thread and drops the entry. Stop must end the accepting thread before the descriptors it polls
 * are closed.
 */
#include "net/Listener.hpp"

#include "common/Error.hpp"
#include "net/Limits.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace zd {

namespace {

// What every accepted connection gets before it is served: keep-alive, so a
// peer that vanished without a word is noticed, and the read time-out.
void PrepareAccepted(Connection& connection) noexcept
{
    const int fd = connection.Fd();
    const int on = 1;
    // Keep-alive values are whole seconds, as TCP_KEEPIDLE and TCP_KEEPINTVL take them; a failing
    // setsockopt is ignored and leaves the system default.
    const int idle = static_cast<int>(limits::kKeepAliveIdle.count());
    const int interval = static_cast<int>(limits::kKeepAliveInterval.count());
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    // A peer that stops taking bytes must not hold its thread: every send
    // gives up after the write time-out without progress.
    const timeval writeTimeout{static_cast<time_t>(limits::kWriteTimeout.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &writeTimeout, sizeof writeTimeout);
    connection.SetReadTimeout(limits::kReadTimeout);
}

std::string DottedAddress(const sockaddr_in& peer)
{
    char text[INET_ADDRSTRLEN] = {};
    // When the conversion fails the address is empty, and every such peer then shares one entry of
    // the per-address counts in Admit.
    return ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) != nullptr ? text : "";
}

} // namespace

Listener::~Listener()
{
    // Stop comes first so that no connection is added while CloseAll shuts the open ones down;
    // JoinFinished(true) then waits for every connection thread, whose blocked reads return after
    // the shutdown.
    Stop();
    CloseAll();
    JoinFinished(true);
}

void Listener::Listen(const std::string& address, std::uint16_t port, ServeHandler serve,
                      ErrorHandler onError)
{
    if (listening_)
        return;
    // Clears entries left from an earlier listening period before a new accepting thread starts.
    JoinFinished(false);

    sockaddr_in bindTo{};
    bindTo.sin_family = AF_INET;
    bindTo.sin_port = htons(port);
    bindTo.sin_addr.s_addr = htonl(INADDR_ANY);
    // An empty address keeps INADDR_ANY; inet_pton returns 1 only for valid dotted IPv4 text.
    if (!address.empty() && ::inet_pton(AF_INET, address.c_str(), &bindTo.sin_addr) != 1)
        throw SocketError("Invalid address " + address);

    UniqueFileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        throw SocketError(std::strerror(errno));
    const int fd = socket.Get();
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&bindTo), sizeof bindTo) != 0
        || ::listen(fd, SOMAXCONN) != 0)
        throw SocketError(std::strerror(errno));
    // Created before any member changes, so a throw here leaves the listener as it was; the socket
    // above is closed by its owner.
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0)
        throw SocketError(std::strerror(errno));
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);

    listen_ = std::move(socket);
    wakeRead_.Reset(wake[0]);
    wakeWrite_.Reset(wake[1]);
    serve_ = std::move(serve);
    onError_ = std::move(onError);
    boundPort_ = ntohs(bound.sin_port);
    listening_ = true;
    // Started last, after every member the loop reads has been set.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void Listener::AcceptLoop()
{
    for (;;) {
        pollfd waiting[2] = {{listen_.Get(), POLLIN, 0}, {wakeRead_.Get(), POLLIN, 0}};
        // The time-out makes the loop run at least every kLoginCheckInterval even without a new
        // peer, so late logins are closed on time.
        const int ready = ::poll(waiting, 2, static_cast<int>(limits::kLoginCheckInterval.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            if (onError_)
                onError_(SocketError(std::strerror(errno)));
            return;
        }
        // Any event on the wake pipe (Stop's byte) ends the loop before a waiting peer is
        // accepted.
        if (waiting[1].revents != 0)
            return;
        const auto now = Clock::now();
        {
            std::lock_guard lock(mutex_);
            CloseLateLogins(now);
        }
        // Runs outside the lock: limited_ and lastLimitReport_ belong to this thread alone.
        ReportLimited(now);
        if (ready == 0)
            continue;
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        UniqueFileDescriptor accepted(
            ::accept4(listen_.Get(), reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC));
        if (!accepted) {
            const int error = errno; // the error handler may change errno
            // These leave nothing to report: an interrupted call, no peer after all, or a peer
            // that left before it was accepted.
            if (error == EINTR || error == EAGAIN || error == ECONNABORTED)
                continue;
            if (onError_)
                onError_(SocketError(std::strerror(error)));
            // Out of descriptors or memory: the pause keeps the loop from spinning while the peer
            // stays queued.
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) // let some free up
                ::poll(nullptr, 0, static_cast<int>(limits::kAcceptRetryPause.count()));
            continue;
        }
        JoinFinished(false);
        const std::string address = DottedAddress(peer);
        std::unique_lock lock(mutex_);
        // A refused peer is closed without a reply, outside the lock, and counted for the next
        // limit report.
        if (!Admit(address)) {
            lock.unlock();
            accepted.Close();
            CountLimited(now);
            continue;
        }
        bool added = false;
        try {
            // std::list keeps the entry's address fixed, so the thread may hold a reference to it;
            // the node is removed only by JoinFinished after that thread is joined.
            auto& entry = connections_.emplace_back();
            added = true;
            entry.accepted = now;
            entry.address = address;
            entry.connection = std::make_shared<Connection>(std::move(accepted));
            PrepareAccepted(*entry.connection);
            entry.thread = std::thread([this, &entry] {
                try {
                    serve_(entry.connection);
                } catch (...) {
                    // The serve handler reports its own errors.
                }
                // Close comes before finished is set, so an entry marked finished always has its
                // socket shut down.
                entry.connection->Close();
                entry.finished = true;
                if (onEnded_)
                    onEnded_();
            });
        } catch (const std::exception& error) {
            // No thread (or memory) for this connection: refuse it and go on
            // accepting instead of ending the process.
            if (added)
                connections_.pop_back(); // closes the socket once the connection has it
            lock.unlock();
            if (onError_)
                onError_(error);
        }
    }
}

bool Listener::Admit(const std::string& address)
{
    std::size_t open = 0;
    std::size_t pending = 0;
    // Connections not logged in per address, the newcomer counted with its own.
    std::unordered_map<std::string_view, std::size_t> shares;
    // The keys are views into address and the entries' strings, all of which outlive this local
    // map. The newcomer is counted once, so an address that already has 8 waiting reaches 9 and is
    // refused.
    shares[address] = 1;
    for (Served& entry : connections_) {
        if (entry.finished)
            continue;
        ++open;
        const Connection& connection = *entry.connection;
        if (connection.LoggedIn() || connection.IsClosed())
            continue;
        ++pending;
        ++shares[entry.address];
    }
    // Finished entries are not counted, and closed connections do not count as waiting, so a
    // connection being shut down frees its waiting place at once.
    if (open >= limits::kMaxConnections || shares[address] > limits::kMaxPendingPerAddress)
        return false;
    if (pending < limits::kMaxPendingConnections)
        return true;
    // Too many wait: one goes, chosen so that no address can push out
    // another's logins. The address that holds the largest share of the
    // waiting connections loses the one that has waited longest without
    // coming further (an idle one, not a client in the middle of its login).
    const auto now = Clock::now();
    Served* victim = nullptr;
    std::size_t victimShare = 0;
    Clock::duration victimWaited{};
    for (Served& entry : connections_) {
        const Connection& connection = *entry.connection;
        if (entry.finished || connection.LoggedIn() || connection.IsClosed())
            continue;
        const std::size_t share = shares[entry.address];
        const Clock::duration waited = WaitedAtStage(connection, now);
        // The newcomer's address counts with its share, so that address may lose one of its own.
        // Example: with 64 waiting, 40 from A and the newcomer from B, A's longest-waiting
        // connection is closed and B's is admitted.
        if (victim == nullptr || share > victimShare || (share == victimShare && waited > victimWaited)) {
            victim = &entry;
            victimShare = share;
            victimWaited = waited;
        }
    }
    if (victim != nullptr) {
        victim->connection->Close();
        ++limited_;
    }
    // A newcomer within the per-address and total limits is always admitted, even when no victim
    // was found.
    return true;
}

Listener::Clock::duration Listener::WaitedAtStage(const Connection& connection, Clock::time_point now) noexcept
{
    const Clock::duration waited = now - connection.StageSince();
    // Example: a silent connection at 1 s counts as 3 s and goes before a talking one at 2.5 s.
    return connection.Stage() == Connection::LoginStage::Silent ? waited + limits::kSilentHandicap : waited;
}

void Listener::CloseLateLogins(Clock::time_point now) noexcept
{
    for (Served& entry : connections_) {
        Connection& connection = *entry.connection;
        if (entry.finished || connection.LoggedIn() || connection.IsClosed())
            continue;
        const auto atStage = now - connection.StageSince();
        const Connection::LoginStage stage = connection.Stage();
        // The overall deadline counts from accept and grows by LoginGrace; the stage deadlines
        // count from StageSince. Example: accepted 31 s ago with 2 s of grace, it is still inside
        // its 32 s.
        if (now - entry.accepted >= limits::kLoginTime + connection.LoginGrace()
            || (stage == Connection::LoginStage::Silent && atStage >= limits::kSilentTime)
            || (stage == Connection::LoginStage::Encrypted && atStage >= limits::kEncryptedSilentTime))
            connection.Close();
    }
}

void Listener::CountLimited(Clock::time_point now)
{
    ++limited_;
    ReportLimited(now);
}

void Listener::ReportLimited(Clock::time_point now)
{
    // lastLimitReport_ starts at the zero time point, so the first count is reported at once and
    // later ones at most once per interval.
    if (limited_ == 0 || (lastLimitReport_ != Clock::time_point{} && now - lastLimitReport_ < limits::kLimitReportInterval))
        return;
    const std::size_t count = std::exchange(limited_, 0);
    lastLimitReport_ = now;
    if (onLimit_) {
        try {
            onLimit_(count);
        } catch (...) {
            // a line that cannot be reported is dropped
        }
    }
}

void Listener::Stop() noexcept
{
    if (!listening_)
        return;
    const char stop = 1;
    // One byte into the pipe wakes the poll; the accepting thread then returns and is joined.
    [[maybe_unused]] const auto written = ::write(wakeWrite_.Get(), &stop, 1);
    if (acceptThread_.joinable())
        acceptThread_.join();
    // Closed only after the join, so the accepting thread never polls a closed descriptor.
    listen_.Close();
    wakeRead_.Close();
    wakeWrite_.Close();
    boundPort_ = 0;
    listening_ = false;
}

std::size_t Listener::ConnectionCount() const
{
    std::lock_guard lock(mutex_);
    std::size_t open = 0;
    for (const Served& entry : connections_)
        open += entry.finished ? 0 : 1;
    return open;
}

void Listener::CloseAll() noexcept
{
    std::lock_guard lock(mutex_);
    for (Served& entry : connections_)
        entry.connection->Close();
}

bool Listener::JoinFinished(bool wait) noexcept
{
    std::list<Served> ended;
    {
        std::lock_guard lock(mutex_);
        // With wait true every entry is taken, finished or not; join then waits for threads still
        // serving, so callers close them first, as the destructor does.
        for (auto it = connections_.begin(); it != connections_.end();) {
            auto next = std::next(it);
            if (wait || it->finished)
                ended.splice(ended.end(), connections_, it);
            it = next;
        }
    }
    // Joining outside the lock keeps Admit and CloseLateLogins from waiting on a thread that is
    // still ending.
    for (Served& entry : ended) {
        if (entry.thread.joinable())
            entry.thread.join();
    }
    std::lock_guard lock(mutex_);
    // Read again under the lock, since the accepting thread may have added entries during the
    // joins.
    return connections_.empty();
}

} // namespace zd
