// Bounded work for crafted files, on the real server (zodavizi --headless on
// a demo copy, loopback only):
//  - one "FileCheck=" of a 64 MiB WAV of 8.4 million empty chunks, against
//    one of a plain WAV, and how long SIGTERM waits while such a walk runs;
//  - the server's memory per preview stream for a file whose "Duration"
//    field (written with "WriteTag=", as any presenter can) says
//    2,000,000,000 ms: its address space (VmSize) and resident memory
//    (VmRSS), with five such streams held open by clients that read nothing
//    after the first byte.

#include "../tests/e2e/DemoInstallation.hpp"
#include "../tests/e2e/PreviewClient.hpp"
#include "../tests/e2e/RawClient.hpp"
#include "../tests/e2e/ServerProcess.hpp"
#include "../tests/support/AudioTools.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kHeldStreams = 5;
const std::string kPlayer = "User-Agent: Winamp/5.9\r\n";

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// A /proc/PID/status field in kB.
long StatusKb(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

void PutLE32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// "RIFF", "WAVE", `empty` chunks of no bytes, "fmt " (16-bit stereo at
// 44100 Hz) and one second of silence.
void WriteCraftedWav(const fs::path& path, std::size_t empty)
{
    std::string file = "RIFF";
    const std::size_t size = 4 + empty * 8 + 24 + 8 + 176400;
    PutLE32(file, static_cast<std::uint32_t>(size));
    file += "WAVE";
    file.reserve(8 + size);
    for (std::size_t i = 0; i < empty; ++i) {
        file += "JUNK";
        PutLE32(file, 0);
    }
    file += "fmt ";
    PutLE32(file, 16);
    PutLE32(file, 0x00020001); // PCM, 2 channels
    PutLE32(file, 44100);
    PutLE32(file, 176400);
    PutLE32(file, 0x00100004); // block 4, 16 bits
    file += "data";
    PutLE32(file, 176400);
    file.append(176400, '\0');
    std::ofstream(path, std::ios::binary) << file;
}

// Milliseconds from the list line to the reply of a "FileCheck=" of one file.
double FileCheckMs(zd::e2e::RawClient& client, const std::string& name, std::string& reply)
{
    const std::string list = name + ",";
    client.WriteLine("FileCheck=" + std::to_string(list.size()));
    const auto start = Clock::now();
    client.WriteLine(list);
    reply = client.ReadLine(120s).value_or("<no reply within 120 s>");
    return Ms(Clock::now() - start);
}

} // namespace

int main()
{
    using namespace zd;
    using namespace zd::e2e;
    if (!testsupport::HaveTool("ffmpeg")) {
        std::printf("ffmpeg missing\n");
        return 1;
    }
    DemoInstallation demo;
    const fs::path folder = demo.MusicFolder() / "Bench";
    fs::create_directories(folder);
    constexpr std::size_t kEmptyChunks = 8'388'000; // 64 MiB of chunk headers
    WriteCraftedWav(folder / "crafted.wav", kEmptyChunks);
    testsupport::MakeTone((folder / "plain.wav").string(), 10, "-c:a pcm_s16le");
    testsupport::MakeTone((folder / "long.wav").string(), 120, "-c:a pcm_s16le -af volume=0.5");
    const std::string crafted = "C:\\Cadmora\\Music\\Bench\\crafted.wav";
    const std::string plain = "C:\\Cadmora\\Music\\Bench\\plain.wav";
    const std::string longName = "C:\\Cadmora\\Music\\Bench\\long.wav";
    const std::uint16_t port = FreePort();
    auto server = RunHeadlessServer(demo.RootArgument(), port);

    // "FileCheck=" of the plain and the crafted file.
    {
        RawClient client(port);
        if (client.Login("demo", "demo") != "OK") {
            std::printf("login failed\n");
            return 1;
        }
        std::string reply;
        std::vector<double> plainMs;
        for (int i = 0; i < 5; ++i)
            plainMs.push_back(FileCheckMs(client, plain, reply));
        std::sort(plainMs.begin(), plainMs.end());
        std::printf("FileCheck= of a plain 10 s WAV:                  median %.1f ms (\"%s\")\n", plainMs[2],
                    reply.c_str());
        const double craftedMs = FileCheckMs(client, crafted, reply);
        std::printf("FileCheck= of a 64 MiB WAV of %zu empty chunks: %.1f ms (\"%s\"; goal: at most 500 ms)\n",
                    kEmptyChunks, craftedMs, reply.c_str());
    }

    // SIGTERM while a "FileCheck=" walks the crafted file.
    {
        RawClient client(port);
        client.Login("demo", "demo");
        std::string list;
        for (int i = 0; i < 3; ++i)
            list += crafted + ",";
        client.WriteLine("FileCheck=" + std::to_string(list.size()));
        client.WriteLine(list);
        std::this_thread::sleep_for(5ms);
        const auto start = Clock::now();
        server->Signal(SIGTERM);
        const auto code = server->WaitExit(120s);
        if (code)
            std::printf("SIGTERM during that FileCheck= of three such files: exit after %.0f ms\n", Ms(Clock::now() - start));
        else
            std::printf("SIGTERM during that FileCheck= of three such files: no exit within 120 s\n");
    }
    server.reset();

    // Preview streams of a file whose "Duration" says 2,000,000,000 ms.
    server = RunHeadlessServer(demo.RootArgument(), port);
    {
        RawClient client(port);
        client.Login("demo", "demo");
        client.WriteLine("WriteTag=" + longName + "\x1F" "Duration\x1F" "2000000000");
        const std::string reply = client.ReadLine().value_or("<nothing>");
        if (reply != "OK") {
            std::printf("WriteTag= answered %s\n", reply.c_str());
            return 1;
        }
    }
    std::this_thread::sleep_for(1s);
    const long idleVm = StatusKb(server->Pid(), "VmSize");
    const long idleRss = StatusKb(server->Pid(), "VmRSS");
    std::vector<std::unique_ptr<PreviewClient>> clients;
    long long announced = 0;
    for (int i = 0; i < kHeldStreams; ++i) {
        auto client = std::make_unique<PreviewClient>(port, 16384, "127.0.0." + std::to_string(2 + i));
        client->Request("C:/Cadmora/Music/Bench/long.wav.mp3", kPlayer + PreviewClient::Credentials("demo", "demo"));
        const PreviewHead head = client->ReadHead();
        if (head.Status != "HTTP/1.1 200 OK") {
            std::printf("preview answered \"%s\"\n", head.Status.c_str());
            return 1;
        }
        announced = head.ContentLength;
        client->ReadBody(1);
        clients.push_back(std::move(client));
    }
    // The encoders run on while the clients read nothing more.
    long peakVm = idleVm, peakRss = idleRss;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(250ms);
        peakVm = std::max(peakVm, StatusKb(server->Pid(), "VmSize"));
        peakRss = std::max(peakRss, StatusKb(server->Pid(), "VmRSS"));
    }
    std::printf("preview of a file with Duration 2,000,000,000 ms: %lld bytes announced\n", announced);
    std::printf("memory per stream, %d streams held 10 s:  VmSize %+.0f kB, VmRSS %+.0f kB "
                "(goal: at most 1 MiB plus what is encoded ahead of the player)\n",
                kHeldStreams, static_cast<double>(peakVm - idleVm) / kHeldStreams,
                static_cast<double>(peakRss - idleRss) / kHeldStreams);
    clients.clear();
    server->Signal(SIGTERM);
    server->WaitExit(20s);
    return 0;
}
