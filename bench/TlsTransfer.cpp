// TLS throughput on one connection after it has sent a large block, as a
// presenter's client does: a playlist download ("GetPLG=") followed by its
// save ("WritePLG="). Each run reads 8 MiB that the peer sends in 64 KiB
// writes, after the reader's side has written 0, 8 or 40 MiB in one call
// (the download of a large playlist). The read rate should not depend on
// what was written before.

#include "lib/openssl/SelfSignedCertificate.hpp"
#include "lib/openssl/TlsContext.hpp"
#include "lib/posix/UniqueFileDescriptor.hpp"
#include "net/TlsStream.hpp"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace zd::bench {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1u << 20;
constexpr std::size_t kReadSize = 8 * kMiB;
constexpr std::size_t kPeerWrite = 65536;

// A self-signed pair in a temporary folder, made once.
const fs::path& CertificateFolder()
{
    static const fs::path folder = [] {
        const fs::path made = fs::temp_directory_path() / ("zd-bench-tls-" + std::to_string(::getpid()));
        fs::create_directories(made);
        MakeSelfSignedCertificate((made / "cert.pem").string(), (made / "key.pem").string(), "zd-bench-host");
        return made;
    }();
    return folder;
}

// Reads exactly `count` bytes; false when the peer ended first.
bool ReadExactly(TlsStream& stream, std::size_t count)
{
    std::vector<std::byte> buffer(65536);
    while (count > 0) {
        const std::size_t got = stream.ReadSome(std::span(buffer).first(std::min(count, buffer.size())), 30s);
        if (got == 0)
            return false;
        count -= got;
    }
    return true;
}

void BM_ReadAfterLargeWrite(benchmark::State& state)
{
    const std::size_t written = static_cast<std::size_t>(state.range(0)) * kMiB;
    const fs::path& folder = CertificateFolder();
    const SslCtxPtr serverContext = MakeServerTlsContext((folder / "cert.pem").string(), (folder / "key.pem").string());
    const SslCtxPtr clientContext = MakeClientTlsContext((folder / "cert.pem").string());
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    const UniqueFileDescriptor serverEnd(fds[0]);
    const UniqueFileDescriptor clientEnd(fds[1]);
    const std::size_t rounds = static_cast<std::size_t>(state.max_iterations);

    // The peer reads the large block, then sends 8 MiB per round.
    auto peer = std::async(std::launch::async, [&] {
        TlsStream client(clientContext.get(), clientEnd.Get(), TlsStream::Role::Client, {}, 10s, "");
        if (written > 0 && !ReadExactly(client, written))
            return false;
        const std::vector<std::byte> chunk(kPeerWrite, std::byte{'x'});
        for (std::size_t round = 0; round < rounds; ++round)
            for (std::size_t sent = 0; sent < kReadSize; sent += kPeerWrite)
                client.WriteAll(chunk);
        return true;
    });
    TlsStream server(serverContext.get(), serverEnd.Get(), TlsStream::Role::Server, {}, 10s, "");
    if (written > 0)
        server.WriteAll(std::vector<std::byte>(written, std::byte{'p'}));
    for (auto _ : state) {
        if (!ReadExactly(server, kReadSize)) {
            state.SkipWithError("the peer ended early");
            break;
        }
    }
    peer.wait();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kReadSize));
}
BENCHMARK(BM_ReadAfterLargeWrite)->Arg(0)->Arg(8)->Arg(40)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace zd::bench

BENCHMARK_MAIN();
