/*
 * Fetches one file from the server as MP3 audio over a single HTTP/1.1 request, then saves or
 * reports the reply. Parse turns the command words into PreviewArguments, and PreviewTarget builds
 * the request path from the name. RunPreview writes the request through Client, echoes the status
 * and headers, and streams the body into the output file or into a capped refusal text. The exit
 * code is 0 only for a 200 reply whose byte count matches Content-Length.
 */
#include "PreviewCommand.hpp"

#include "common/Base64.hpp"
#include "common/Scramble.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>

namespace zd::vtclient {

namespace {

// How much of a refusal's body is shown.
constexpr std::size_t kMaxRefusalShown = 2048;

// What Parse fills in; RunPreview reads it only after Parse has returned an empty error.
struct PreviewArguments {
    std::string name;
    std::string range; // the whole header line, or empty
    bool player = false;
    bool replayGain = false;
    std::string output;
};

// Parses the preview's words; the error names what is wrong or missing
// (empty when parsed).
std::string Parse(std::span<const std::string> arguments, PreviewArguments& parsed)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        // A range option takes the next word only while no range is set, so "--bytes 0-99 --ms 5"
        // falls through to the "give one range" error instead.
        if (arg == "--bytes" && hasValue && parsed.range.empty()) {
            parsed.range = "Range: bytes=" + arguments[++i];
        } else if (arg == "--ms" && hasValue && parsed.range.empty()) {
            parsed.range = "Range: milliseconds=" + arguments[++i];
        } else if (arg == "--player") {
            parsed.player = true;
        } else if (arg == "--rg") {
            parsed.replayGain = true;
        } else if (arg == "-o" && hasValue) {
            parsed.output = arguments[++i];
        } else if (arg.rfind("-", 0) != 0 && parsed.name.empty()) {
            parsed.name = arg;
        } else if ((arg == "--bytes" || arg == "--ms") && !parsed.range.empty()) {
            return "give one range, --bytes or --ms";
        } else if (arg == "--bytes" || arg == "--ms" || arg == "-o") {
            return arg + " needs a value";
        } else if (arg.rfind("-", 0) != 0) {
            return "one NAME only; a name with spaces goes in quotes: " + arg;
        } else {
            return "unknown preview option " + arg;
        }
    }
    // Checked after the loop so the options can come in any order around NAME.
    if (parsed.name.empty())
        return "missing NAME (the file's name as the scheduler writes it, C:\\...)";
    if (parsed.output.empty())
        return "missing -o FILE (where the MP3 goes)";
    return {};
}

// "  1.2 MB received" on one line, redrawn.
void ShowProgress(long long received, long long announced)
{
    // Integer division, so 1536000 bytes shows as 1500 KiB.
    std::cerr << '\r' << "  " << received / 1024 << " KiB";
    // Without a Content-Length, announced stays -1 and only the KiB count is drawn.
    if (announced > 0)
        std::cerr << " of " << announced / 1024 << " KiB (" << received * 100 / announced << "%)";
    std::cerr << "   " << std::flush;
}

} // namespace

std::string PreviewTarget(const std::string& fileName, bool replayGain)
{
    // A name from the terminal is UTF-8: it goes as marked text.
    const bool wide = std::any_of(fileName.begin(), fileName.end(), [](char c) { return (c & 0x80) != 0; });
    // The marker is added once and never doubled when the name already begins with it.
    std::string target = wide && !fileName.starts_with('\x7F') ? "\x7F" : "";
    for (const char c : fileName) {
        // Backslashes become path slashes, so "C:\a b.mp3" becomes "C:/a%20b.mp3".
        if (c == '\\')
            target += '/';
        else if (c == ' ')
            target += "%20";
        else
            target += c;
    }
    // The query goes before ".mp3", giving for example "C:/x?rg=1.mp3".
    return target + (replayGain ? "?rg=1" : "") + ".mp3";
}

int RunPreview(const LoginOptions& options, std::span<const std::string> arguments)
{
    PreviewArguments parsed;
    if (const std::string error = Parse(arguments, parsed); !error.empty()) {
        std::cerr << "vtclient: preview: " << error << "\n"
                  << "usage: vtclient ... preview NAME [--bytes START-END | --ms START-END] [--player] [--rg] -o FILE\n";
        return 2;
    }
    Client client(options);
    // The request head is built by hand; the blank line that ends it is added at the Write below.
    std::string head = "GET /" + PreviewTarget(parsed.name, parsed.replayGain) + " HTTP/1.1\r\n"
                       "Host: " + options.host + "\r\n"
                       "User-Agent: " + std::string(parsed.player ? "Winamp vtclient" : "vtclient") + "\r\n"
                       "Authorization: Basic " + Base64Encode(Scramble(options.user + ":" + options.password, true))
                       + "\r\n";
    if (!parsed.range.empty())
        head += parsed.range + "\r\n";
    client.Write(head + "\r\n");

    const std::string status = client.ReadLine();
    std::cout << status << "\n";
    long long announced = -1;
    // An empty line ends the headers, and the body comes after it.
    for (std::string line = client.ReadLine(); !line.empty(); line = client.ReadLine()) {
        std::cout << line << "\n";
        std::string lower = line;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // "content-length:" is 15 characters, so the number is read from just past the colon; a
        // value that does not parse gives 0.
        if (lower.rfind("content-length:", 0) == 0)
            announced = std::atoll(line.c_str() + 15);
    }
    // Only audio goes into the file: a refusal leaves no file behind (an
    // existing one stays as it was), and its body is shown instead.
    const bool audio = status.starts_with("HTTP/1.1 2");
    std::ofstream out;
    if (audio)
        out.open(parsed.output, std::ios::binary | std::ios::trunc);
    if (audio && !out)
        throw std::runtime_error("cannot write " + parsed.output);
    std::string refusal;
    long long received = 0;
    const bool progress = audio && ::isatty(STDERR_FILENO) != 0;
    try {
        // If the output file could not be opened, the throw above happens before any body bytes
        // are read.
        for (std::string bytes = client.ReadSome(); !bytes.empty(); bytes = client.ReadSome()) {
            if (audio)
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            else if (refusal.size() < kMaxRefusalShown)
                refusal += bytes.substr(0, kMaxRefusalShown - refusal.size());
            received += static_cast<long long>(bytes.size());
            if (progress)
                ShowProgress(received, announced);
        }
    } catch (const std::exception& error) {
        // A read error during the body is reported without rethrowing, so the bytes already
        // written stay and the summary still prints.
        std::cerr << (progress ? "\n" : "") << "vtclient: " << error.what() << "\n";
    }
    if (progress)
        std::cerr << "\n";
    if (!audio && !refusal.empty())
        std::cout << refusal << (refusal.back() == '\n' ? "" : "\n");
    std::cout << "received " << received << " bytes"
              << (audio ? std::string() : ", " + parsed.output + " not written") << "\n" << std::flush;
    // The flush is checked only after the summary, so a failed write still shows the count first.
    if (audio && !out.flush())
        throw std::runtime_error("cannot write " + parsed.output);
    // A 206 reply, or one without Content-Length (announced -1), always ends with 1.
    return status == "HTTP/1.1 200 OK" && received == announced ? 0 : 1;
}

} // namespace zd::vtclient
