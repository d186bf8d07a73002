/*
 * Drives one logged-in client of the load run through a fixed cycle of commands on its own
 * RawClient connection, checks each reply, and records every command's time in a LoadResults that
 * all clients share. LoadClient keeps a LoadPlaylist copy of what its playlist on the server
 * should hold. Each confirmed WritePLG= replaces block kSavedBlock of that copy, and the next
 * GetPLG= compares the server's bytes with its Text(). LogIn must succeed before Loop is called.
 * SearchOnce also serves setup code that fills LoadSearch::matches before the load starts.
 */
#pragma once

// One logged-in client of the load program: it loops "Settings", "GetPLG="
// of its own playlist, "FileCheck=" of 50 files, "Search=" on the library
// (when given searches) and a "WritePLG=" that replaces one block of its
// playlist, checks every reply and times every command.

#include "../tests/e2e/RawClient.hpp"

#include "scheduler/SchedulerSettings.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zd::bench {

using LoadClock = std::chrono::steady_clock;

// Reply times per command and error counts, shared by every client.
struct LoadResults {
    // Add, Error and ErrorCount all take this lock because client threads report at the same time.
    std::mutex mutex;
    std::map<std::string, std::vector<double>> millis;  // per command
    std::map<std::string, int> errors;

    void Add(const std::string& command, LoadClock::duration took)
    {
        std::lock_guard lock(mutex);
        // Stored as fractional milliseconds, so 1500 microseconds becomes 1.5.
        millis[command].push_back(std::chrono::duration<double, std::milli>(took).count());
    }
    // Counts an error of a kind; the first three of each kind are printed
    // with their detail.
    void Error(const std::string& kind, const std::string& detail = {})
    {
        std::lock_guard lock(mutex);
        // operator[] starts a new kind at 0, and the pre-increment makes counts 1 to 3 print;
        // later errors are only counted.
        if (++errors[kind] <= 3)
            std::fprintf(stderr, "error: %s%s\n", kind.c_str(), detail.c_str());
    }
    int ErrorCount()
    {
        std::lock_guard lock(mutex);
        int count = 0;
        // Sums the counts over every kind.
        for (const auto& [what, n] : errors)
            count += n;
        return count;
    }
};

// A client's playlist: head lines, then blocks that start with "B,".
struct LoadPlaylist {
    // Ten blocks of 40 lines each make 400 song lines per playlist.
    static constexpr int kBlocks = 10;
    static constexpr int kLinesPerBlock = 40;
    std::vector<std::vector<std::string>> blocks;

    // Run writes this same text to disk before the server starts, so Expected() matches the file
    // before any save. Each line carries the client, block and line index, which keeps every
    // client's playlist distinct.
    static LoadPlaylist Initial(int client)
    {
        LoadPlaylist list;
        for (int b = 0; b < kBlocks; ++b) {
            std::vector<std::string> lines;
            for (int l = 0; l < kLinesPerBlock; ++l)
                lines.push_back("S," + std::to_string(client) + "," + std::to_string(b) + "," + std::to_string(l)
                                + ",C:\\Cadmora\\Music\\Song " + std::to_string(l) + ".mp3,215000,150,208000");
            list.blocks.push_back(std::move(lines));
        }
        return list;
    }

    // Writes two fixed head lines, then a "B,<position>" header before each block, all with CRLF
    // endings. Replacing a block's lines keeps its header.
    std::string Text() const
    {
        std::string text = "Head line\r\nSecond head line\r\n";
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            text += "B," + std::to_string(b) + "\r\n";
            for (const auto& line : blocks[b])
                text += line + "\r\n";
        }
        return text;
    }
};

// A "Search=" request and the number of songs its reply must hold.
struct LoadSearch {
    std::string request;
    std::size_t matches = 0;
};

// The songs in a "Search=" reply of the open client, or an error text.
inline std::string SearchOnce(e2e::RawClient& client, const std::string& request, std::size_t& matches)
{
    client.WriteLine("Search=" + request);
    const auto count = client.ReadLine();
    if (!count)
        return "no reply";
    // Reset only after a count line arrives, so "no reply" leaves the caller's value untouched.
    matches = 0;
    // A count of "0" means no list follows.
    if (*count == "0")
        return {};
    // The count is the byte length of the list, which is read exactly.
    const auto text = client.ReadExact(std::strtoul(count->c_str(), nullptr, 10));
    if (!text)
        return "the result list did not arrive";
    for (const auto& item : SplitCommaList(*text))
        matches += SplitCommaList(item).size() == 20 ? 1 : 0;
    return {};
}

class LoadClient {
public:
    static constexpr std::size_t kCheckedFiles = 50;
    static constexpr int kSavedBlock = 1;

    LoadClient(int index, std::uint16_t port, const std::vector<std::string>& files, std::size_t colourLines,
               const std::vector<LoadSearch>& searches, LoadResults& results)
        : index_(index), name_("load-" + std::to_string(index) + ".plg"), playlist_(LoadPlaylist::Initial(index)),
          colourLines_(colourLines), searches_(searches), results_(results), client_(port)
    {
        // Takes 50 quoted, comma-ended names starting at the client's index and wrapping around.
        // With 30 files, client 3 takes files 3 to 29 and then 0 to 22. Names repeat when there
        // are fewer than 50 files.
        for (std::size_t i = 0; i < kCheckedFiles; ++i)
            checkList_ += "\"" + files[(i + static_cast<std::size_t>(index)) % files.size()] + "\",";
        // Starting at the client index spreads the clients over different searches.
        searchAt_ = static_cast<std::size_t>(index);
    }

    static std::string Login(int index) { return "load" + std::to_string(index); }
    const std::string& Name() const { return name_; }
    std::string Expected() const { return playlist_.Text(); }

    bool LogIn() { return client_.Login(Login(index_), "pw") == "OK"; }

    void Loop(LoadClock::time_point until)
    {
        // The time is checked only between rounds, so the last round can end after until.
        while (LoadClock::now() < until) {
            Timed("Settings", [this] { return Settings(); });
            Timed("GetPLG=", [this] { return GetPlaylist(); });
            Timed("FileCheck=", [this] { return FileCheck(); });
            if (!searches_.empty())
                Timed("Search=", [this] { return Search(); });
            Timed("WritePLG=", [this] { return SavePlaylist(); });
        }
    }

private:
    template <typename Step>
    void Timed(const std::string& command, Step step)
    {
        const auto start = LoadClock::now();
        // A step returns an empty string on success.
        const std::string error = step();
        results_.Add(command, LoadClock::now() - start);
        if (!error.empty())
            results_.Error(command + " " + name_ + ": " + error);
    }

    // 77 fixed lines, the colour file's lines, then the playlist count and
    // names (read as they come).
    std::string Settings()
    {
        client_.WriteLine("Settings");
        // Reads and discards the fixed lines and the colour lines.
        for (std::size_t i = 0; i < 77 + colourLines_; ++i)
            if (!client_.ReadLine())
                return "reply ended early";
        const auto count = client_.ReadLine();
        if (!count)
            return "no playlist count";
        // A count that is not a number parses as 0, so no names are read.
        for (long i = std::strtol(count->c_str(), nullptr, 10); i > 0; --i)
            if (!client_.ReadLine())
                return "playlist names ended early";
        return {};
    }

    std::string GetPlaylist()
    {
        client_.WriteLine("GetPLG=" + name_);
        const auto size = client_.ReadLine();
        if (!size || *size == "-1")
            return "reply " + size.value_or("<nothing>");
        // Anything other than "-1" is a byte size, and the content follows only after this OK.
        client_.WriteLine("OK");
        const auto bytes = client_.ReadExact(std::strtoul(size->c_str(), nullptr, 10));
        if (!bytes)
            return "content did not arrive";
        // Catches a save that was answered OK but did not stick.
        if (*bytes != playlist_.Text())
            return "content is not the last save";
        return {};
    }

    std::string FileCheck()
    {
        client_.WriteLine("FileCheck=" + std::to_string(checkList_.size()));
        client_.WriteLine(checkList_);
        std::string error;
        // Reads all 50 lines even after a miss, which keeps the connection in step.
        for (std::size_t i = 0; i < kCheckedFiles; ++i) {
            const auto line = client_.ReadLine();
            if (!line)
                return "reply ended early";
            if (*line == "0,0,0,0")
                error = "a file was missing";
        }
        return error;
    }

    std::string Search()
    {
        // Cycles round-robin through the searches, one step further on each call.
        const LoadSearch& search = searches_[searchAt_++ % searches_.size()];
        std::size_t matches = 0;
        const std::string error = SearchOnce(client_, search.request, matches);
        if (error.empty() && matches != search.matches)
            return search.request + ": " + std::to_string(matches) + " songs instead of "
                   + std::to_string(search.matches);
        return error;
    }

    std::string SavePlaylist()
    {
        // round_ gives each save different lines, so GetPLG= can tell whether the last save stuck.
        ++round_;
        std::vector<std::string> lines;
        for (int l = 0; l < LoadPlaylist::kLinesPerBlock; ++l)
            lines.push_back("S,saved," + std::to_string(round_) + "," + std::to_string(l)
                            + ",C:\\Cadmora\\Music\\New " + std::to_string(l) + ".mp3,180000,0,170000");
        // Builds the body from a "00-1"+name line, then each line prefixed with the block number
        // as four digits ("0001"), then "9999" followed by the line count ("999940").
        std::string body = "00-1" + name_ + "\r\n";
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%04d", kSavedBlock);
        for (const auto& line : lines)
            body += prefix + line + "\r\n";
        body += "9999" + std::to_string(lines.size()) + "\r\n";
        client_.WriteLine("WritePLG=");
        client_.WriteLine(std::to_string(body.size()));
        // The server answers the announced size with OK before the body is sent.
        const auto ok = client_.ReadLine();
        if (ok != "OK")
            return "size answered " + ok.value_or("<nothing>");
        client_.Write(body);
        const auto reply = client_.ReadLine(std::chrono::seconds(30));
        if (reply != "OK")
            return "reply " + reply.value_or("<nothing>");
        // The local copy changes only after the server confirms, so GetPLG= expects the new block
        // only for confirmed saves.
        playlist_.blocks[kSavedBlock] = std::move(lines);
        return {};
    }

    int index_;
    std::string name_;
    LoadPlaylist playlist_;
    std::size_t colourLines_;
    // Held by reference, so the searches and the results must outlive the client.
    const std::vector<LoadSearch>& searches_;
    LoadResults& results_;
    e2e::RawClient client_;
    std::string checkList_;
    std::size_t searchAt_ = 0;
    int round_ = 0;
};

} // namespace zd::bench
