// vtclient subcommands for the file commands: existence, marker lines,
// hints, scheduling history and tag writes.

#include "Client.hpp"
#include "Explain.hpp"

#include "common/DosTime.hpp"
#include "common/MarkedText.hpp"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace zd::vtclient {
namespace {

// A name typed in the shell (UTF-8) as marked text.
std::string Marked(const std::string& name) { return MarkIfHigh(name); }

// One item of a comma list: quoted when it holds a comma, a space or a quote.
std::string ListItem(const std::string& name)
{
    // Only a comma, space or double quote forces quoting. Inside the quotes each quote is doubled,
    // so My "Hit".mp3 becomes "My ""Hit"".mp3".
    if (name.find_first_of(", \"") == std::string::npos)
        return name;
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

// Splits at '|' and keeps empty parts, so "a||b" yields three names with an empty one in the
// middle, and "" yields one empty name.
std::vector<std::string> SplitNames(const std::string& names)
{
    std::vector<std::string> list;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = names.find('|', start);
        list.push_back(names.substr(start, bar - start));
        if (bar == std::string::npos)
            return list;
        start = bar + 1;
    }
}

// A packed DOS date-time from a decimal value or "YYYY-MM-DD HH:MM:SS".
std::int64_t DosTimeArgument(const std::string& text)
{
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The date form needs at least year, month and day plus a '-', so "2024-03-15" packs with a
    // time of 00:00:00. Without a '-' the text must be wholly a decimal number.
    if (std::sscanf(text.c_str(), "%d-%u-%u %u:%u:%u", &year, &month, &day, &hour, &minute, &second) >= 3
        && text.find('-') != std::string::npos)
        return PackDosDateTime(year, month, day, hour, minute, second);
    try {
        std::size_t used = 0;
        const long long value = std::stoll(text, &used);
        // Trailing text such as "12abc" gives -1, which Scheduled rejects as a time.
        return used == text.size() ? value : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

int Exists(Client& client, std::span<const std::string> args)
{
    client.WriteLine("Exists=" + Marked(args[0]));
    const std::string reply = client.ReadLine();
    std::cout << (client.Options().explain ? ExplainExists(reply) : reply) << "\n";
    // Both "1" and "0" are valid answers and exit 0; anything else counts as a failed subcommand.
    return reply == "1" || reply == "0" ? 0 : 1;
}

int FileCheck(Client& client, std::span<const std::string> args)
{
    const std::vector<std::string> names = SplitNames(args[0]);
    std::string list;
    for (const std::string& name : names)
        list += ListItem(Marked(name)) + ",";
    // The announced count is the byte length of the list line, trailing comma included:
    // "a.mp3,b.mp3," gives 12.
    client.WriteLine("FileCheck=" + std::to_string(list.size()));
    client.WriteLine(list);
    // One reply line comes per name, in the order sent, and each is printed beside the name as
    // typed.
    for (const std::string& name : names) {
        const std::string line = client.ReadLine();
        std::cout << name << ": " << (client.Options().explain ? ExplainFileCheckLine(line) : line) << "\n";
    }
    return 0;
}

int FileHint(Client& client, std::span<const std::string> args)
{
    client.WriteLine("FileHint=" + Marked(args[0]));
    const std::string count = client.ReadLine();
    std::size_t size = 0;
    try {
        // The first reply line is the byte count of the hint text. A non-numeric reply throws, and
        // main reports that as exit code 3.
        size = std::stoul(count);
    } catch (const std::exception&) {
        throw std::runtime_error("unexpected reply to FileHint=: " + count);
    }
    std::string text = client.ReadExact(size);
    // A leading 0x7F byte is dropped and every carriage return removed before printing; an empty
    // hint prints nothing.
    if (!text.empty() && text[0] == '\x7F')
        text.erase(0, 1);
    std::string shown;
    for (const char c : text)
        if (c != '\r')
            shown += c;
    std::cout << shown << (shown.empty() ? "" : "\n");
    return 0;
}

int WriteTag(Client& client, std::span<const std::string> args)
{
    // Name, field and marked value are joined with the 0x1F byte; the field name goes out as
    // typed, without marking.
    client.WriteLine("WriteTag=" + Marked(args[0]) + '\x1F' + args[1] + '\x1F' + Marked(args[2]));
    const std::string reply = client.ReadLine();
    std::cout << (client.Options().explain ? ExplainWriteTag(reply) : reply) << "\n";
    return reply == "OK" ? 0 : 1;
}

int Scheduled(Client& client, std::span<const std::string> args)
{
    // Only "add" and "remove" map to a mode; any other word leaves it empty and prints the usage.
    const std::string mode = args[0] == "add" ? "1" : args[0] == "remove" ? "2" : "";
    const std::int64_t time = DosTimeArgument(args[1]);
    if (mode.empty() || time < 0) {
        std::cerr << "vtclient: scheduled add|remove TIME NAME (TIME: packed DOS value or YYYY-MM-DD HH:MM:SS)\n";
        return 1;
    }
    client.WriteLine("Scheduled=" + mode + "," + std::to_string(time) + "," + ListItem(Marked(args[2])));
    // No reply comes; an existence query shows that the server has done it.
    client.WriteLine("Exists=" + Marked(args[2]));
    // The reply's content is not used; only waiting for its arrival matters before anything
    // further is sent.
    client.ReadLine();
    if (client.Options().explain)
        std::cout << "sent: " << args[0] << " " << DosTimeText(time) << " (" << time << ") to the scheduling history of "
                  << args[2] << " (the server does not reply to Scheduled=; a missing file changes nothing)\n";
    else
        std::cout << "sent\n";
    return 0;
}

// Each object registers its subcommand during static initialization, before main runs; none of
// these five takes optional arguments.
const RegisterClientCommand exists{{"exists", 1, "NAME", &Exists}};
const RegisterClientCommand fileCheck{{"file-check", 1, "NAME[|NAME...]", &FileCheck}};
const RegisterClientCommand fileHint{{"file-hint", 1, "NAME", &FileHint}};
const RegisterClientCommand writeTag{{"write-tag", 3, "NAME FIELD VALUE", &WriteTag}};
const RegisterClientCommand scheduled{{"scheduled", 3, "add|remove TIME NAME", &Scheduled}};

} // namespace
} // namespace zd::vtclient
