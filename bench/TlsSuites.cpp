// The TLS versions and cipher suites the real server accepts, as
// `openssl s_client` sees them (zodavizi --headless on a demo copy,
// loopback only). The login switches to TLS after a plain-text start, so a
// relay on 127.0.0.1 does that start for each connection ("Login", "241",
// an identification line) and then passes bytes both ways; s_client
// connects to the relay. Every version is tried with every suite OpenSSL
// knows (at security level 0, so that the client offers even old ones),
// and one full login runs through the relay.
//
// bench_TlsSuites

#include "../tests/e2e/DemoInstallation.hpp"
#include "../tests/e2e/ServerProcess.hpp"
#include "../tests/support/AudioTools.hpp"

#include "lib/posix/UniqueFileDescriptor.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <map>
#include <poll.h>
#include <set>
#include <sstream>
#include <thread>

namespace zd::bench {
namespace {

using namespace std::chrono_literals;

bool SendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// A TCP connection from `from` to 127.0.0.1:port; none when it fails.
UniqueFileDescriptor Connect(std::uint16_t port, const std::string& from)
{
    UniqueFileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    const sockaddr_in server = testsupport::LoopbackAddress(port);
    if (!fd || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0)
        return {};
    return fd;
}

// The plain-text start of the login, up to the switch to TLS.
bool PlainLogin(int server)
{
    const std::string login = "Login\r\n";
    if (!SendAll(server, login.data(), login.size()))
        return false;
    std::string greeting;
    char byte = 0;
    while (greeting.find('\n') == std::string::npos && ::recv(server, &byte, 1, 0) == 1)
        greeting += byte;
    const std::string identification = "TlsSuites relay 1.0\r\n";
    return greeting == "241\r\n" && SendAll(server, identification.data(), identification.size());
}

// Passes bytes both ways until both sides closed or one failed.
void Pump(int client, int server)
{
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    const int peers[2] = {server, client};
    int open = 2;
    char buffer[16384];
    while (open > 0 && ::poll(fds, 2, 10000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::shutdown(peers[i], SHUT_WR);
                fds[i].fd = -1;
                --open;
            } else if (!SendAll(peers[i], buffer, static_cast<std::size_t>(n))) {
                return;
            }
        }
    }
}

// Accepts on 127.0.0.1 and relays each connection in turn; each goes to the
// server from its own loopback address, so none waits on another's close.
class LoginRelay {
public:
    explicit LoginRelay(std::uint16_t serverPort) : serverPort_(serverPort)
    {
        listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address = testsupport::LoopbackAddress(0);
        socklen_t length = sizeof address;
        if (!listener_ || ::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener_.Get(), 16) != 0
            || ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the relay cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoginRelay()
    {
        stop_ = true;
        thread_.join();
    }
    LoginRelay(const LoginRelay&) = delete;
    LoginRelay& operator=(const LoginRelay&) = delete;

    std::uint16_t Port() const noexcept { return port_; }

private:
    void Serve()
    {
        for (int n = 0; !stop_;) {
            pollfd waiting{listener_.Get(), POLLIN, 0};
            if (::poll(&waiting, 1, 100) <= 0)
                continue;
            const UniqueFileDescriptor client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            const UniqueFileDescriptor server = Connect(serverPort_, "127.0.0." + std::to_string(20 + n++ % 200));
            if (client && server && PlainLogin(server.Get()))
                Pump(client.Get(), server.Get());
        }
    }

    std::uint16_t serverPort_;
    std::uint16_t port_ = 0;
    UniqueFileDescriptor listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Handshake {
    std::string version;  // empty when refused
    std::string suite;
    std::string key;  // the key exchange's group
};

Handshake TryHandshake(std::uint16_t port, const std::string& options)
{
    const std::string output = testsupport::Capture("(openssl s_client -connect 127.0.0.1:" + std::to_string(port)
                                                    + " -brief " + options + " </dev/null 2>&1)");
    const auto field = [&](const std::string& name) {
        const auto at = output.find(name);
        return at == std::string::npos ? std::string()
                                        : output.substr(at + name.size(), output.find('\n', at) - at - name.size());
    };
    return {field("Protocol version: "), field("Ciphersuite: "), field("Server Temp Key: ")};
}

std::vector<std::string> Words(const std::string& text, char separator)
{
    std::vector<std::string> words;
    std::stringstream in(text);
    for (std::string word; std::getline(in, word, separator);)
        if (!word.empty() && word != "\n")
            words.push_back(word.back() == '\n' ? word.substr(0, word.size() - 1) : word);
    return words;
}

int Run()
{
    ::setenv("ZODAVIZI_UPNP", "off", 1);
    if (!testsupport::HaveTool("openssl"))
        throw std::runtime_error("the openssl command is missing");
    e2e::DemoInstallation demo;
    const std::uint16_t serverPort = e2e::FreePort();
    auto server = e2e::RunHeadlessServer(demo.RootArgument(), serverPort);
    LoginRelay relay(serverPort);
    std::printf("%s", testsupport::Capture("openssl version").c_str());

    // Versions, each with the client's whole default list.
    for (const char* version : {"-tls1", "-tls1_1", "-tls1_2", "-tls1_3"}) {
        const Handshake h = TryHandshake(relay.Port(), std::string(version) + " -cipher DEFAULT@SECLEVEL=0");
        std::printf("%-8s %s\n", version, h.version.empty() ? "refused" : (h.version + ", " + h.suite + ", key exchange " + h.key).c_str());
    }

    // Every suite, one at a time, in each version.
    const std::vector<std::string> suites =
        Words(testsupport::Capture("openssl ciphers -tls1_2 'ALL:COMPLEMENTOFALL:@SECLEVEL=0'"), ':');
    // Every TLS 1.3 suite OpenSSL has (two are off in its default list).
    const std::vector<std::string> tls13 = {"TLS_AES_256_GCM_SHA384", "TLS_CHACHA20_POLY1305_SHA256",
                                            "TLS_AES_128_GCM_SHA256", "TLS_AES_128_CCM_SHA256",
                                            "TLS_AES_128_CCM_8_SHA256"};
    std::map<std::string, std::vector<std::string>> accepted;
    std::map<std::string, std::size_t> tried;
    for (const auto& suite : tls13) {
        ++tried["TLSv1.3"];
        const Handshake h = TryHandshake(relay.Port(), "-tls1_3 -ciphersuites " + suite);
        if (h.version == "TLSv1.3")
            accepted["TLSv1.3"].push_back(h.suite);
    }
    for (const char* version : {"-tls1_2", "-tls1_1"}) {
        for (const auto& suite : suites) {
            if (suite.rfind("TLS_", 0) == 0)
                continue;
            const std::string name = version == std::string("-tls1_2") ? "TLSv1.2" : "TLSv1.1";
            ++tried[name];
            const Handshake h = TryHandshake(relay.Port(), std::string(version) + " -cipher '" + suite + "@SECLEVEL=0'");
            if (!h.version.empty())
                accepted[h.version].push_back(h.suite);
        }
    }
    for (const char* version : {"TLSv1.3", "TLSv1.2", "TLSv1.1"}) {
        std::printf("%s: %zu of %zu suites accepted:", version, accepted[version].size(), tried[version]);
        for (const auto& suite : accepted[version])
            std::printf(" %s", suite.c_str());
        std::printf("\n");
    }

    // A whole login through the relay, as a client would do it.
    const std::string login = testsupport::Capture("((printf 'demo\\ndemo\\n'; sleep 2) | openssl s_client -connect "
                                                   "127.0.0.1:" + std::to_string(relay.Port())
                                                   + " -brief -crlf 2>&1)");
    const bool loggedIn = login.find("\nOK") != std::string::npos;
    std::printf("login through the relay with s_client: %s\n", loggedIn ? "OK" : "FAILED");
    std::printf("server %s\n", server->Running() ? "running" : "DIED");
    return loggedIn && server->Running() ? 0 : 1;
}

} // namespace
} // namespace zd::bench

int main()
{
    try {
        return zd::bench::Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_TlsSuites: %s\n", error.what());
        return 2;
    }
}
