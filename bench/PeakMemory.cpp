// The server's peak memory (VmHWM) for the largest bodies a client may send
// (zodavizi --headless on a demo copy, loopback only; a fresh server per
// case, so each peak is its own): a 64 MiB "WritePLG=" body of line ends,
// the same after a playlist's header line so that it reaches the merge,
// one byte more than 64 MiB (refused before a byte is read), and the
// longest "FileCheck=" list (9,999,999 bytes) of short names and of the
// demo's real file names; the largest playlist (64 MiB of empty lines)
// saved with a 64 MiB body of block lines, the same with a wrong end count
// (written back), and downloaded; and twenty unfiltered searches at once
// of a 100,000-song library (each stops at 20,000 matches). Each case
// prints the peak over the logged-in server's, the reply and the time it
// took.
//
// bench_PeakMemory

#include "ProcessSamples.hpp"

#include "../tests/e2e/DemoInstallation.hpp"
#include "../tests/e2e/RawClient.hpp"
#include "../tests/e2e/ServerProcess.hpp"

#include "net/Limits.hpp"
#include "scheduler/LibraryDatabase.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

namespace zd::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The longest list "FileCheck=" takes: its length has 7 digits at most.
constexpr std::size_t kLongestFileCheckList = 9'999'999;

// A body of the given size: the head, then CR LF pairs (an odd size ends in
// a lone LF).
std::string LineEnds(const std::string& head, std::size_t size)
{
    std::string body = head;
    while (body.size() + 2 <= size)
        body += "\r\n";
    body.resize(size, '\n');
    return body;
}

// A comma list of the names, repeated to exactly `size` bytes (padded with
// commas, which add empty items the server skips).
std::string FileList(const std::vector<std::string>& names, std::size_t size)
{
    std::string list;
    for (std::size_t i = 0; list.size() + names[i % names.size()].size() + 3 <= size; ++i)
        list += "\"" + names[i % names.size()] + "\",";
    list.resize(size, ',');
    return list;
}

// Sends "WritePLG=" with the body; the answer to the size, then the reply.
std::string SavePlaylist(e2e::RawClient& client, const std::string& body, std::size_t announced)
{
    client.WriteLine("WritePLG=");
    client.WriteLine(std::to_string(announced));
    const auto ok = client.ReadLine(5s);
    if (ok != "OK")
        return "size answered " + ok.value_or("nothing (refused)");
    client.Write(body);
    return "OK, then " + client.ReadLine(120s).value_or("<nothing>");
}

// Sends "FileCheck=" with the list; the number of reply lines and the time
// to the last.
std::string CheckFiles(e2e::RawClient& client, const std::string& list)
{
    const auto start = Clock::now();
    client.WriteLine("FileCheck=" + std::to_string(list.size()));
    client.WriteLine(list);
    std::size_t lines = 0;
    auto last = start;
    while (client.ReadLine(lines == 0 ? 120s : 5s)) {
        ++lines;
        last = Clock::now();
    }
    char text[80];
    std::snprintf(text, sizeof text, "%zu reply lines, the last after %.1f s", lines,
                  std::chrono::duration<double>(last - start).count());
    return text;
}

// Downloads the playlist; the size announced and the bytes that came.
std::string GetPlaylist(e2e::RawClient& client, const std::string& name)
{
    client.WriteLine("GetPLG=" + name);
    const auto size = client.ReadLine(60s);
    if (!size || *size == "-1")
        return "refused";
    client.WriteLine("OK");
    const auto bytes = client.ReadExact(std::stoull(*size), 120s);
    return "size " + *size + ", " + (bytes ? std::to_string(bytes->size()) : std::string("no")) + " bytes came";
}

// Twenty clients of their own accounts search the whole library at once;
// the reply sizes.
std::string SearchAtOnce(std::uint16_t port, const std::string& database, int clients)
{
    std::vector<std::unique_ptr<e2e::RawClient>> logged;
    for (int i = 0; i < clients; ++i) {
        logged.push_back(std::make_unique<e2e::RawClient>(port));
        if (logged.back()->Login("search" + std::to_string(i), "pw") != "OK")
            return "a search account cannot log in";
    }
    std::vector<std::size_t> sizes(static_cast<std::size_t>(clients));
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            auto& client = *logged[static_cast<std::size_t>(i)];
            client.WriteLine("Search=" + database);
            const auto size = client.ReadLine(300s);
            if (size && client.ReadExact(std::stoull(*size), 300s))
                sizes[static_cast<std::size_t>(i)] = std::stoull(*size);
        });
    for (auto& thread : threads)
        thread.join();
    const auto [least, most] = std::minmax_element(sizes.begin(), sizes.end());
    char text[96];
    std::snprintf(text, sizeof text, "%d replies of %.2f to %.2f MiB", clients, static_cast<double>(*least) / (1 << 20),
                  static_cast<double>(*most) / (1 << 20));
    return text;
}

struct Case {
    std::string name;
    std::size_t bodyBytes;
    std::function<std::string(e2e::RawClient&)> send;
    std::uint16_t* port = nullptr; // set to the server's port before send
};

void Measure(const e2e::DemoInstallation& demo, const Case& c)
{
    const std::uint16_t port = e2e::FreePort();
    auto server = e2e::RunHeadlessServer(demo.RootArgument(), port);
    if (c.port != nullptr)
        *c.port = port;
    e2e::RawClient client(port);
    if (client.Login("demo", "demo") != "OK")
        throw std::runtime_error("the demo account cannot log in");
    const std::size_t before = StatusKiB(server->Pid(), "VmHWM");
    const auto start = Clock::now();
    const std::string outcome = c.send(client);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::size_t peak = StatusKiB(server->Pid(), "VmHWM");
    std::printf("%-52s body %6.2f MiB: peak %7zu KiB, %7zu KiB over the logged-in %zu KiB (%.2f x the body); "
                "%s in %.1f s\n",
                c.name.c_str(), static_cast<double>(c.bodyBytes) / (1 << 20), peak, peak - before, before,
                c.bodyBytes ? static_cast<double>(peak - before) / static_cast<double>(c.bodyBytes / 1024) : 0.0,
                outcome.c_str(),
                seconds);
    server->Signal(SIGTERM);
    server->WaitExit(20s);
}

int Run()
{
    ::setenv("ZODAVIZI_UPNP", "off", 1);
    e2e::DemoInstallation demo;
    const std::string playlist = "peak.plg";
    std::ofstream(demo.PlaylistFolder() / playlist, std::ios::binary) << "Head line\r\nB,0\r\nS,1\r\nB,1\r\nS,2\r\n";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(demo.MusicFolder()))
        if (entry.is_regular_file() && entry.path().string().find('\xC3') == std::string::npos) {
            std::string name = "C:\\Cadmora\\Music\\"
                               + std::filesystem::relative(entry.path(), demo.MusicFolder()).generic_string();
            std::replace(name.begin(), name.end(), '/', '\\');
            names.push_back(name);
        }

    // The largest playlist a save may leave (but a byte, so that it ends in
    // CR LF): a block line, then empty lines.
    const std::string largest = "largest.plg";
    const std::size_t playlistCap = limits::kMaxPlaylistSize - 1;
    std::ofstream(demo.PlaylistFolder() / largest, std::ios::binary) << LineEnds("B,0\r\n", playlistCap);
    // A body of empty lines for block 0 up to the largest body, with the
    // end marker's count right or wrong.
    const auto blockLines = [&](bool rightCount) {
        const std::size_t limit = limits::kMaxPlaylistBody - 32;
        std::string body = "00-1" + largest + "\r\n";
        std::size_t lines = 0;
        for (; body.size() + 6 <= limit; ++lines)
            body += "0000\r\n";
        return body + "9999" + std::to_string(rightCount ? lines : lines + 1) + "\r\n";
    };
    const std::string rightBody = blockLines(true), wrongBody = blockLines(false);
    // A library of 100,000 songs with texts of common lengths, searched
    // unfiltered by twenty accounts of their own.
    constexpr int kSearchers = 20;
    {
        LibraryWriter writer((demo.DataFolder() / "Library.dat").string());
        for (int i = 0; i < 100000; ++i) {
            LibraryRecord record;
            record.Artist = "Artist " + std::to_string(i % 100);
            record.Title = "Song number " + std::to_string(i);
            record.FileName = "C:\\Cadmora\\Music\\Rock\\" + record.Artist + " - " + record.Title + ".mp3";
            record.Album = "Album " + std::to_string(i / 12);
            record.Genre = "Rock";
            record.Mood = "Calm";
            record.Year = static_cast<std::uint16_t>(1960 + i % 60);
            record.DurationMs = static_cast<std::uint32_t>(150000 + i % 120000);
            record.BitRate = 128;
            writer.Add(record);
        }
        writer.Commit();
    }
    for (int i = 0; i < kSearchers; ++i) {
        TUser account;
        account.Login = "search" + std::to_string(i);
        account.Password = "pw";
        demo.AddAccount(account);
    }
    std::uint16_t searchPort = 0;

    const std::size_t cap = limits::kMaxPlaylistBody;
    const std::vector<Case> cases = {
        {"WritePLG= of line ends only", cap,
         [&](e2e::RawClient& c) { return SavePlaylist(c, LineEnds("", cap), cap); }},
        {"WritePLG= of a header, then line ends", cap,
         [&](e2e::RawClient& c) { return SavePlaylist(c, LineEnds("00-1" + playlist + "\r\n", cap), cap); }},
        {"WritePLG= announcing 64 MiB + 1", cap + 1,
         [&](e2e::RawClient& c) { return SavePlaylist(c, std::string(), cap + 1); }},
        {"FileCheck= of short names (\"x\",)", kLongestFileCheckList,
         [&](e2e::RawClient& c) { return CheckFiles(c, FileList({"x"}, kLongestFileCheckList)); }},
        {"FileCheck= of the demo's files", kLongestFileCheckList,
         [&](e2e::RawClient& c) { return CheckFiles(c, FileList(names, kLongestFileCheckList)); }},
        // Written back, the playlist is as large as before for the next.
        {"WritePLG= of the largest playlist, wrong count", wrongBody.size(),
         [&](e2e::RawClient& c) { return SavePlaylist(c, wrongBody, wrongBody.size()); }},
        {"GetPLG= of the largest playlist", playlistCap,
         [&](e2e::RawClient& c) { return GetPlaylist(c, largest); }},
        {"WritePLG= of the largest playlist, block lines", rightBody.size(),
         [&](e2e::RawClient& c) { return SavePlaylist(c, rightBody, rightBody.size()); }},
        {"Search= of 100,000 songs, 20 clients at once", 0,
         [&](e2e::RawClient&) { return SearchAtOnce(searchPort, "Library", kSearchers); }, &searchPort},
    };
    for (const auto& c : cases)
        Measure(demo, c);
    return 0;
}

} // namespace
} // namespace zd::bench

int main()
{
    try {
        return zd::bench::Run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_PeakMemory: %s\n", error.what());
        return 2;
    }
}
