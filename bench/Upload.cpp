// Upload throughput over loopback: the upload handler receiving a voice
// track into a file, against a plain socket-to-file copy of the same bytes
// in the same run.

#include "PlaylistBenchSupport.hpp"

#include "lib/posix/UniqueFileDescriptor.hpp"
#include "protocol/Upload.hpp"
#include "server/TUser.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <thread>
#include <vector>

namespace zd::bench {
namespace {

// 32 MiB (32 × 2^20 bytes), sent as 512 slices of kSendChunk.
constexpr std::size_t kTrackSize = 32u << 20;
constexpr std::size_t kSendChunk = 65536;

// Built once, on first call, from a generator seeded with 7, so every run and both benchmarks send
// the same pseudo-random bytes.
const std::string& Track()
{
    static const std::string track = [] {
        std::string bytes(kTrackSize, '\0');
        std::mt19937 random(7);
        for (auto& byte : bytes)
            byte = static_cast<char>(random());
        return bytes;
    }();
    return track;
}

// The header goes first, then the track in kSendChunk slices; substr shortens a final partial
// slice.
void SendTrack(int fd, const std::string& header)
{
    SendAll(fd, header);
    const std::string& track = Track();
    for (std::size_t at = 0; at < track.size(); at += kSendChunk)
        SendAll(fd, std::string_view(track).substr(at, kSendChunk));
}

void BM_UploadHandler(benchmark::State& state)
{
    // Building the track here keeps its fill out of the first timed iteration.
    Track();
    BenchFolder folder;
    QuietHost host;
    const auto user = NewUser("bench");
    for (auto _ : state) {
        LoopbackPair pair;
        auto connection = pair.TakeServer();
        // The client sends the size line and the track, then waits for two lines back from the
        // handler, so the handler's replies are consumed before the join.
        std::thread client([&] {
            SendTrack(pair.client.Get(), std::to_string(kTrackSize) + "\r\n");
            ReceiveLine(pair.client.Get());
            ReceiveLine(pair.client.Get());
        });
        // The handler runs on this thread, concurrently with the sending thread.
        ReceiveUpload(host, *connection, *user, folder.Folder(), "take.wav");
        client.join();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTrackSize));
}

void BM_RawSocketCopy(benchmark::State& state)
{
    Track();
    BenchFolder folder;
    const std::string path = folder.Folder() + "raw.wav";
    std::vector<char> buffer(kSendChunk);
    for (auto _ : state) {
        LoopbackPair pair;
        // An empty header: the plain copy receives only the track bytes.
        std::thread client([&] { SendTrack(pair.client.Get(), {}); });
        UniqueFileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        std::size_t left = kTrackSize;
        while (left > 0) {
            // Bounded by `left`, so no read goes past the track's end.
            const auto got = ::recv(pair.server.Get(), buffer.data(), std::min(left, buffer.size()), 0);
            if (got <= 0)
                break;
            if (::write(file.Get(), buffer.data(), static_cast<std::size_t>(got)) != got)
                break;
            left -= static_cast<std::size_t>(got);
        }
        // Closing inside the iteration keeps the file's close within the timed copy; O_TRUNC
        // starts each iteration on an empty file.
        file.Close();
        client.join();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTrackSize));
}

// Real time is used because the work spans two threads.
BENCHMARK(BM_RawSocketCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadHandler)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace zd::bench

BENCHMARK_MAIN();
