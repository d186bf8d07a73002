// Load on the real server (zodavizi --headless on a demo copy, loopback
// only): logged-in clients each looping "Settings", "GetPLG=" of its own
// playlist, "FileCheck=" of 50 files, optionally "Search=" on the demo
// library, and a "WritePLG=" that replaces one block of its playlist; and
// optionally player previews over HTTP on the same port, each restarted as
// it ends. Every reply is checked (an error reply, a preview cut short or a
// save that did not stick is counted and fails the run); the server's
// resident memory and open descriptors are sampled each second and judged
// flat or not from the 10th second on (the median of the last ten samples
// against that of seconds 10 to 19, within 10 %); the median and 99th percentile of
// each command, the previews' first-byte times and delivery rates are
// printed.
//
// bench_LoadClients [SECONDS [CLIENTS]]            the 60 s run: 40 clients
// bench_LoadClients --seconds 120 --search --previews 20   the full run
// Options: --seconds N (60), --clients N (40), --search, --previews N (0),
// --print-samples (every memory and descriptor sample), --console (the
// administration console's Options page open all along: its connected-users
// list asked for every 2 s and its live log followed, as the page does).

#include "LoadClient.hpp"
#include "ConsolePoller.hpp"
#include "PreviewPlayers.hpp"
#include "ProcessSamples.hpp"

#include "../tests/e2e/DemoInstallation.hpp"
#include "../tests/e2e/ServerProcess.hpp"

#include <cstring>
#include <memory>
#include <thread>

namespace zd::bench {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Options {
    int seconds = 60;
    int clients = 40;
    bool search = false;
    int previews = 0;
    bool printSamples = false;
    bool console = false;
};

// A file of a long preview among the demo's short songs, so that some
// streams run long enough to be paced.
constexpr double kLongPreviewSeconds = 40;

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The client names of the demo's music files ("C:\Cadmora\Music\...").
std::vector<std::string> ClientFileNames(const e2e::DemoInstallation& demo)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(demo.MusicFolder())) {
        if (!entry.is_regular_file())
            continue;
        std::string file = "C:\\Cadmora\\Music\\" + fs::relative(entry.path(), demo.MusicFolder()).generic_string();
        std::replace(file.begin(), file.end(), '/', '\\');
        if (std::any_of(file.begin(), file.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            file = "\x7F" + file;  // UTF-8 names travel as marked text
        files.push_back(std::move(file));
    }
    return files;
}

// Each category's whole database and a few filtered searches, with the
// number of songs each finds before the load starts (it must find some).
std::vector<LoadSearch> Searches(const e2e::DemoInstallation& demo, e2e::RawClient& client)
{
    std::vector<LoadSearch> searches;
    for (const auto& entry : fs::directory_iterator(demo.MusicFolder()))
        if (fs::exists(demo.DataFolder() / (entry.path().filename().string() + ".dat")))
            searches.push_back({entry.path().filename().string() + ",0,0", 0});
    searches.push_back({"Pop,0,0,A=Chorus", 0});
    searches.push_back({"Rock,0,0,FY=1985,TY=1999", 0});
    searches.push_back({"Country,0,0,T=o,FD=1500", 0});
    for (auto& search : searches) {
        const std::string error = SearchOnce(client, search.request, search.matches);
        if (!error.empty() || search.matches == 0)
            throw std::runtime_error("Search=" + search.request + " finds no song " + error);
    }
    return searches;
}

void PrintCommands(LoadResults& results)
{
    std::printf("%-19s %8s %10s %10s\n", "command", "count", "median ms", "p99 ms");
    for (const auto& [command, values] : results.millis)
        std::printf("%-19s %8zu %10.2f %10.2f\n", command.c_str(), values.size(), Percentile(values, 0.5),
                    Percentile(values, 0.99));
}

void PrintPreviews(const std::vector<std::unique_ptr<PreviewPlayer>>& players, long bitRate)
{
    std::vector<double> rates;
    for (const auto& player : players)
        rates.insert(rates.end(), player->Rates().begin(), player->Rates().end());
    if (rates.empty())
        return;
    std::printf("previews: %zu complete at %ld kbit/s, delivery x real time: slowest %.2f, p1 %.2f, median %.2f\n",
                rates.size(), bitRate / 1000, Percentile(rates, 0), Percentile(rates, 0.01), Percentile(rates, 0.5));
}

int Run(const Options& options)
{
    ::setenv("ZODAVIZI_UPNP", "off", 1);
    if (options.previews > 0 && (!testsupport::HaveTool("ffmpeg") || !testsupport::HaveTool("ffprobe")))
        throw std::runtime_error("previews need ffmpeg and ffprobe");
    e2e::DemoInstallation demo;
    for (int i = 0; i < options.clients; ++i) {
        TUser account;
        account.Login = LoadClient::Login(i);
        account.Password = "pw";
        demo.AddAccount(account);
        std::ofstream(demo.PlaylistFolder() / ("load-" + std::to_string(i) + ".plg"), std::ios::binary)
            << LoadPlaylist::Initial(i).Text();
    }
    // Each player has an account of its own: an account takes at most four
    // preview streams.
    for (int i = 0; i < options.previews; ++i) {
        TUser account;
        account.Login = "player" + std::to_string(i);
        account.Password = "pw";
        demo.AddAccount(account);
    }
    const std::vector<std::string> files = ClientFileNames(demo);
    if (files.empty())
        throw std::runtime_error("the demo has no music files");
    std::vector<std::string> targets;
    if (options.previews > 0) {
        const fs::path longFile = demo.MusicFolder() / "Load" / "Long Tone.mp3";
        fs::create_directories(longFile.parent_path());
        if (!testsupport::MakeTone(longFile.string(), kLongPreviewSeconds, "-c:a libmp3lame -b:a 128k"))
            throw std::runtime_error("ffmpeg could not make " + longFile.string());
        for (const auto& entry : fs::recursive_directory_iterator(demo.MusicFolder()))
            if (entry.is_regular_file())
                targets.push_back(PreviewTarget(demo.CadmoraFolder(), entry.path()));
    }
    std::ifstream colours(demo.DataFolder() / "colors.dat", std::ios::binary);
    const std::string colourText{std::istreambuf_iterator<char>(colours), {}};
    const std::size_t colourLines =
        colourText.empty() ? 1 : static_cast<std::size_t>(std::count(colourText.begin(), colourText.end(), '\n'));

    const std::uint16_t port = e2e::FreePort();
    const std::uint16_t consolePort = e2e::FreePort();
    auto server = e2e::RunHeadlessServer(
        demo.RootArgument(), port,
        options.console ? std::vector<std::string>{"--admin", "127.0.0.1:" + std::to_string(consolePort)}
                        : std::vector<std::string>{});
    std::vector<LoadSearch> searches;
    if (options.search) {
        e2e::RawClient setup(port);
        if (setup.Login("demo", "demo") != "OK")
            throw std::runtime_error("the demo account cannot log in");
        searches = Searches(demo, setup);
    }
    const std::string credentials = e2e::PreviewClient::Credentials("demo", "demo");
    long bitRate = 0;
    if (options.previews > 0) {
        const PreviewOutcome probe = FetchPreview(port, targets.front(), credentials);
        bitRate = probe.error.empty() ? ProbedPreviewBitRate(probe, demo.Prefix()) : 0;
        if (bitRate <= 0)
            throw std::runtime_error("the first preview is no MP3 ffprobe reads " + probe.error);
    }

    LoadResults results;
    std::vector<std::unique_ptr<LoadClient>> load;
    for (int i = 0; i < options.clients; ++i) {
        load.push_back(std::make_unique<LoadClient>(i, port, files, colourLines, searches, results));
        if (!load.back()->LogIn())
            throw std::runtime_error("client " + std::to_string(i) + " could not log in");
    }
    std::vector<std::unique_ptr<PreviewPlayer>> players;
    for (int i = 0; i < options.previews; ++i)
        players.push_back(std::make_unique<PreviewPlayer>(
            i, port, targets, e2e::PreviewClient::Credentials("player" + std::to_string(i), "pw"), bitRate, results));

    const std::string loadBefore = LoadAverage();
    const auto until = LoadClock::now() + std::chrono::seconds(options.seconds);
    std::vector<std::thread> threads;
    for (auto& client : load)
        threads.emplace_back([&client, until] { client->Loop(until); });
    for (auto& player : players)
        threads.emplace_back([&player, until] { player->Loop(until); });
    std::unique_ptr<ConsolePoller> console;
    if (options.console)
        console = std::make_unique<ConsolePoller>(consolePort, (demo.DataFolder() / "cert.pem").string(), until);
    SampledSeries memory{"server memory (VmRSS, KiB)", " KiB", {}};
    SampledSeries descriptors{"server descriptors (/proc/PID/fd)", "", {}};
    for (auto next = LoadClock::now() + 1s; next <= until; next += 1s) {
        std::this_thread::sleep_until(next);
        memory.samples.push_back(StatusKiB(server->Pid(), "VmRSS"));
        descriptors.samples.push_back(OpenDescriptors(server->Pid()));
    }
    for (auto& thread : threads)
        thread.join();
    const std::string consoleSummary = console ? console->Finish() : std::string();

    // No lost save: each playlist on disk is the client's last saved one.
    int lost = 0;
    for (const auto& client : load) {
        std::ifstream in(demo.PlaylistFolder() / client->Name(), std::ios::binary);
        if (std::string{std::istreambuf_iterator<char>(in), {}} != client->Expected())
            ++lost;
    }
    const bool serverRuns = server->Running();

    std::printf("%d clients%s, %d previews, for %d s on loopback; load average %s before, %s after\n",
                options.clients, options.search ? " with Search=" : "", options.previews, options.seconds,
                loadBefore.c_str(), LoadAverage().c_str());
    for (const auto& search : searches)
        std::printf("Search=%s finds %zu songs\n", search.request.c_str(), search.matches);
    if (!consoleSummary.empty())
        std::printf("console page open: %s\n", consoleSummary.c_str());
    PrintCommands(results);
    PrintPreviews(players, bitRate);
    const int errors = results.ErrorCount();
    std::printf("errors: %d, lost saves: %d%s\n", errors, lost, serverRuns ? "" : ", the server died");
    if (options.printSamples) {
        memory.PrintSamples();
        descriptors.PrintSamples();
    }
    memory.Print();
    descriptors.Print();
    return errors == 0 && lost == 0 && serverRuns ? 0 : 1;
}

int Number(const char* text, int fallback)
{
    const int value = std::atoi(text);
    return value > 0 ? value : fallback;
}

Options Parse(int argc, char** argv)
{
    Options options;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--search")
            options.search = true;
        else if (arg == "--console")
            options.console = true;
        else if (arg == "--print-samples")
            options.printSamples = true;
        else if (arg == "--seconds" && hasValue)
            options.seconds = Number(argv[++i], options.seconds);
        else if (arg == "--clients" && hasValue)
            options.clients = Number(argv[++i], options.clients);
        else if (arg == "--previews" && hasValue)
            options.previews = std::max(0, std::atoi(argv[++i]));
        else if (arg.rfind("--", 0) != 0 && positional == 0 && ++positional)
            options.seconds = Number(argv[i], options.seconds);
        else if (arg.rfind("--", 0) != 0 && positional == 1 && ++positional)
            options.clients = Number(argv[i], options.clients);
        else
            throw std::invalid_argument("usage: bench_LoadClients [SECONDS [CLIENTS]] [--seconds N] [--clients N] "
                                        "[--search] [--previews N] [--print-samples] [--console]");
    }
    return options;
}

} // namespace
} // namespace zd::bench

int main(int argc, char** argv)
{
    try {
        return zd::bench::Run(zd::bench::Parse(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_LoadClients: %s\n", error.what());
        return 2;
    }
}
