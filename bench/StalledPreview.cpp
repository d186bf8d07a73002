// How long a preview whose client stops reading holds its player slot
// (zodavizi --headless on a demo copy, loopback only): a player (paced) and
// a browser (unpaced) each read their stream as it comes, for a few seconds
// or 200,000 bytes, then read nothing more and keep the connection open.
// Each prints the bytes it took and the seconds from its last read to the
// server's close of the stream ("closing stream" in the log), against the
// goal: the write time-out (60 s) plus what the kernel buffers take to fill.
//
// bench_StalledPreview

#include "../tests/e2e/DemoInstallation.hpp"
#include "../tests/e2e/PreviewClient.hpp"
#include "../tests/e2e/ServerProcess.hpp"
#include "../tests/support/AudioTools.hpp"

#include "net/Limits.hpp"

#include <cstdio>
#include <thread>

namespace zd::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kAudioSeconds = 600;
constexpr auto kReading = 5s;
// A browser is sent the whole length at once: it stops after this much.
constexpr std::size_t kReadBytes = 200000;
constexpr int kReceiveBuffer = 131072;

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct Stall {
    const char* what;
    const char* user;
    std::string headers;
    std::size_t bytes = 0;
    double heldSeconds = -1;
};

int Run()
{
    ::setenv("ZODAVIZI_UPNP", "off", 1);
    if (!testsupport::HaveTool("ffmpeg")) {
        std::printf("ffmpeg missing\n");
        return 1;
    }
    e2e::DemoInstallation demo;
    for (const char* login : {"player", "browser"}) {
        TUser account;
        account.Login = login;
        account.Password = "pw";
        demo.AddAccount(account);
    }
    const auto file = demo.MusicFolder() / "Bench" / "long.wav";
    std::filesystem::create_directories(file.parent_path());
    if (!testsupport::MakeTone(file.string(), kAudioSeconds, "-c:a pcm_s16le", 22050, 1))
        throw std::runtime_error("ffmpeg could not make the audio");
    const std::uint16_t port = e2e::FreePort();
    auto server = e2e::RunHeadlessServer(demo.RootArgument(), port);

    Stall stalls[] = {{"player (paced, 64 kbit/s)", "player", "User-Agent: Winamp/5.9\r\n"},
                      {"browser (unpaced, 48 kbit/s)", "browser", ""}};
    std::vector<std::thread> threads;
    for (auto& stall : stalls)
        threads.emplace_back([&stall, port, &server] {
            // The default receive buffer, held there: grown by the kernel
            // it could take the whole preview, and nothing would stall.
            e2e::PreviewClient client(port, kReceiveBuffer);
            client.Request("C:/Cadmora/Music/Bench/long.wav.mp3",
                           e2e::PreviewClient::Credentials(stall.user, "pw") + stall.headers);
            if (client.ReadHead().Status != "HTTP/1.1 200 OK")
                return;
            const auto until = Clock::now() + kReading;
            while (Clock::now() < until && stall.bytes < kReadBytes)
                stall.bytes += client.ReadBody(kReadBytes - stall.bytes, 100ms).size();
            const auto stopped = Clock::now();
            const std::string closing = "User " + std::string(stall.user) + " closing stream";
            while (Count(server->Stdout(), closing) == 0 && Clock::now() - stopped < 600s)
                std::this_thread::sleep_for(100ms);
            if (Count(server->Stdout(), closing) > 0)
                stall.heldSeconds = std::chrono::duration<double>(Clock::now() - stopped).count();
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& stall : stalls)
            std::printf("%-30s read %7zu bytes, then nothing: slot held %.1f s after the last read "
                    "(goal: the write time-out of %lld s and the seconds the buffers take)\n",
                    stall.what, stall.bytes, stall.heldSeconds,
                    static_cast<long long>(limits::kWriteTimeout.count()));
    const bool logged = Count(server->Stdout(), "Write timed out") == std::size(stalls);
    std::printf("log names each stall: %s\n", logged ? "yes" : "no");
    return logged ? 0 : 1;
}

} // namespace
} // namespace zd::bench

int main()
{
    try {
        return zd::bench::Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_StalledPreview: %s\n", error.what());
        return 2;
    }
}
