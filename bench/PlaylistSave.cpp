// Saving a 10,000-line playlist of 500 blocks of which 50 change, against a
// plain download of the same playlist, both over loopback in the same run;
// and the journal alone that every save keeps of the playlist's previous
// content (written, synced, renamed into place, then removed once the
// playlist is synced), its share of the save.

#include "PlaylistBenchSupport.hpp"

#include "audio/TVRNFileStream.hpp"
#include "audio/playlists/PlaylistJournal.hpp"
#include "protocol/PlaylistTransfer.hpp"
#include "server/TUser.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <thread>

namespace zd::bench {
namespace {

// 500 blocks of 20 lines make the 10,000-line playlist. Every tenth block gives the save 50 blocks
// of 19 entries, which is 950 lines.
constexpr int kBlocks = 500;
constexpr int kLinesPerBlock = 20; // the "B," line and 19 entries
constexpr int kChangedEvery = 10;  // every tenth block changes

// The block and line numbers make each entry's file name distinct. The tag is "S" in the stored
// playlist and "V" in the save body.
std::string EntryLine(int block, int line, const char* tag)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "%s,C:\\Cadmora\\Music\\Artist %03d - Title %02d.mp3,03:%02d,%d,0,0,Rock,%d",
                  tag, block, line, line % 60, block * 100 + line, line);
    return text;
}

std::string Playlist()
{
    std::string text;
    for (int block = 0; block < kBlocks; ++block) {
        text += "B," + std::to_string(block) + ",06:00:00,Hour block\r\n";
        for (int line = 1; line < kLinesPerBlock; ++line)
            text += EntryLine(block, line, "S") + "\r\n";
    }
    return text;
}

std::string SaveBody()
{
    // A header line names the playlist, and a "9999" line closes the body with the number of entry
    // lines, here 950. Each entry carries its four-digit block number: block 10 gives "0010".
    std::string body = "00-1bench.plg\r\n";
    int lines = 0;
    for (int block = 0; block < kBlocks; block += kChangedEvery) {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%04d", block);
        for (int line = 1; line < kLinesPerBlock; ++line, ++lines)
            body += prefix + EntryLine(block, line, "V") + "\r\n";
    }
    return body + "9999" + std::to_string(lines) + "\r\n";
}

class PlaylistFixture {
public:
    PlaylistFixture() { std::ofstream(folder_.Folder() + "bench.plg", std::ios::binary) << Playlist(); }
    const std::string& Folder() const { return folderText_; }

private:
    BenchFolder folder_;
    // This member is declared after folder_, so its initialiser runs only once the folder exists.
    std::string folderText_ = folder_.Folder();
};

void BM_DownloadPlaylist(benchmark::State& state)
{
    PlaylistFixture fixture;
    QuietHost host;
    const auto user = NewUser("bench");
    std::string received;
    for (auto _ : state) {
        LoopbackPair pair;
        auto connection = pair.TakeServer();
        // A new loopback pair in each iteration puts connection setup inside the timing. The
        // client sends "OK" ahead, then reads the size line and exactly that many bytes while
        // GetPlaylist serves on this thread.
        std::thread client([&] {
            SendAll(pair.client.Get(), "OK\r\n");
            const auto size = std::stoul(ReceiveLine(pair.client.Get()));
            ReceiveExactly(pair.client.Get(), received, size);
        });
        GetPlaylist(host, *connection, *user, fixture.Folder(), "bench.plg");
        client.join();
    }
    state.counters["bytes"] = static_cast<double>(received.size());
}

void BM_SavePlaylist(benchmark::State& state)
{
    PlaylistFixture fixture;
    QuietHost host;
    const auto user = NewUser("bench");
    const std::string body = SaveBody();
    std::string reply;
    for (auto _ : state) {
        LoopbackPair pair;
        auto connection = pair.TakeServer();
        // The client sends the size line, then reads one reply line without checking it. It then
        // sends the body and keeps the final reply for the check after join.
        std::thread client([&] {
            SendAll(pair.client.Get(), std::to_string(body.size()) + "\r\n");
            ReceiveLine(pair.client.Get());
            SendAll(pair.client.Get(), body);
            reply = ReceiveLine(pair.client.Get());
        });
        WritePlaylist(host, *connection, *user, fixture.Folder());
        client.join();
        // A reply other than "OK" marks the run as failed, so a refused save is not reported as a
        // timing.
        if (reply != "OK")
            state.SkipWithError(("save replied " + reply).c_str());
    }
    state.counters["body_bytes"] = static_cast<double>(body.size());
}

void BM_PlaylistJournal(benchmark::State& state)
{
    PlaylistFixture fixture;
    const std::string content = Playlist();
    // The playlist is opened once, outside the loop, so that each iteration times only the journal
    // write and its commit.
    TVRNFileStream playlist(fixture.Folder() + "bench.plg", kOpenReadWrite | kShareExclusive);
    for (auto _ : state) {
        WriteJournal(playlist.NativePath(), content);
        CommitJournal(playlist);
    }
    state.counters["bytes"] = static_cast<double>(content.size());
}

// Real time is used because each iteration spans two threads and blocking socket I/O.
BENCHMARK(BM_DownloadPlaylist)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SavePlaylist)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlaylistJournal)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
} // namespace zd::bench

BENCHMARK_MAIN();
