#pragma once

// The preview side of the load program: players that each ask for an MP3
// preview over HTTP on the command port, read it as fast as it comes, and
// ask for the next one as soon as it ended, with the time to the first
// body byte and the delivery rate (audio seconds per second) of each.

#include "LoadClient.hpp"

#include "../tests/e2e/PreviewClient.hpp"
#include "../tests/support/AudioTools.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace zd::bench {

// The request target of a file below the installation folder: its marked
// Windows name with "/" for "\" and "%20" for spaces, then ".mp3".
inline std::string PreviewTarget(const std::filesystem::path& installation, const std::filesystem::path& file)
{
    const std::string name = "\x7F" "C:/Cadmora/" + std::filesystem::relative(file, installation).generic_string();
    std::string target;
    for (const char c : name)
        target += c == ' ' ? std::string("%20") : std::string(1, c);
    return target + ".mp3";
}

inline const std::string kPlayerAgent = "User-Agent: Winamp/5.9\r\n";

// One complete preview.
struct PreviewOutcome {
    std::string error;  // empty when the whole announced body came
    std::string body;
    double firstByteMs = 0;
    double seconds = 0;  // request to last byte
};

inline PreviewOutcome FetchPreview(std::uint16_t port, const std::string& target, const std::string& credentials,
                                   const std::string& from = "")
{
    using namespace std::chrono_literals;
    PreviewOutcome outcome;
    try {
        e2e::PreviewClient client(port, 0, from);
        const auto start = LoadClock::now();
        client.Request(target, kPlayerAgent + credentials);
        const e2e::PreviewHead head = client.ReadHead();
        if (head.Status != "HTTP/1.1 200 OK") {
            outcome.error = !head.Status.empty() ? "status " + head.Status
                            : client.ServerClosed()  ? std::string("closed before a status line")
                                                     : std::string("no status line within 20 s");
            return outcome;
        }
        outcome.body = client.ReadBody(1, 20s);
        if (outcome.body.empty()) {
            outcome.error = "no body";
            return outcome;
        }
        outcome.firstByteMs = std::chrono::duration<double, std::milli>(client.LastByteAt() - start).count();
        const std::size_t rest = head.ContentLength > 0 ? static_cast<std::size_t>(head.ContentLength) - 1
                                                        : std::string::npos;
        outcome.body += client.ReadBody(rest, 120s);
        outcome.seconds = std::chrono::duration<double>(client.LastByteAt() - start).count();
        if (head.ContentLength >= 0 && outcome.body.size() != static_cast<std::size_t>(head.ContentLength))
            outcome.error = "body of " + std::to_string(outcome.body.size()) + " bytes, "
                            + std::to_string(head.ContentLength) + " announced";
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    return outcome;
}

// The bit rate (bits per second) of a preview as ffprobe reads it from the
// body saved into `folder`; 0 when ffprobe finds no MP3 audio in it.
inline long ProbedPreviewBitRate(const PreviewOutcome& preview, const std::filesystem::path& folder)
{
    const std::filesystem::path file = folder / "probe-preview.mp3";
    std::ofstream(file, std::ios::binary) << preview.body;
    const std::string probed = testsupport::Capture(
        "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,bit_rate -of csv=p=0 "
        + testsupport::Quoted(file.string()));
    return probed.rfind("mp3,", 0) == 0 ? std::atol(probed.c_str() + 4) : 0;
}

// A player that loops previews over the targets until the deadline (the
// stream under way at the deadline is read to its end). Each player is a
// presenter of its own: it connects from 127.0.0.(20 + index), so that the
// server's limit on connections not yet logged in per address (a preview
// counts until its credentials are accepted) sees one player per address.
class PreviewPlayer {
public:
    PreviewPlayer(int index, std::uint16_t port, const std::vector<std::string>& targets, std::string credentials,
                  long bitRate, LoadResults& results)
        : index_(index), port_(port), targets_(targets), credentials_(std::move(credentials)), bitRate_(bitRate),
          results_(results)
    {
    }

    void Loop(LoadClock::time_point until)
    {
        for (std::size_t n = static_cast<std::size_t>(index_); LoadClock::now() < until; ++n) {
            const std::string& target = targets_[n % targets_.size()];
            const PreviewOutcome outcome =
                FetchPreview(port_, target, credentials_, "127.0.0." + std::to_string(20 + index_));
            if (!outcome.error.empty()) {
                results_.Error("preview: " + outcome.error, " (" + target.substr(1) + ")");
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            results_.Add("preview first byte", std::chrono::duration_cast<LoadClock::duration>(
                                                   std::chrono::duration<double, std::milli>(outcome.firstByteMs)));
            const double audioSeconds = static_cast<double>(outcome.body.size()) * 8 / static_cast<double>(bitRate_);
            rates_.push_back(audioSeconds / outcome.seconds);
        }
    }

    // The delivery rate of each preview, as a multiple of real time.
    const std::vector<double>& Rates() const noexcept { return rates_; }

private:
    int index_;
    std::uint16_t port_;
    const std::vector<std::string>& targets_;
    std::string credentials_;
    long bitRate_;
    LoadResults& results_;
    std::vector<double> rates_;
};

} // namespace zd::bench
