// zodavizi-admin: the running server's settings, connected users and
// activity log from the command line, through its administration console.

#include "console/ConsoleClient.hpp"
#include "server/Folders.hpp"

#include <charconv>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using zd::tools::ConsoleClient;
using zd::tools::ConsoleError;

// Printed for --help, and on a missing root, a missing command or an unknown option.
constexpr const char* kUsage =
    "Usage: zodavizi-admin -a ROOT [--admin ADDR:PORT] [--master-password-file FILE] COMMAND\n"
    "\n"
    "Commands:\n"
    "  settings                 show the server's settings\n"
    "  set NAME=VALUE...        change settings: serverEnabled, upnp, visibleAtStartup,\n"
    "                           autoLoad (on/off); port, maxLogEntries, vtLimit (numbers);\n"
    "                           bitrate (0-3 or \"48k mono\", \"64k mono\", \"96k stereo\",\n"
    "                           \"128k stereo\")\n"
    "  users                    the connected users\n"
    "  disconnect LOGIN|NUMBER  disconnect a connected user (or the entry NUMBER of users)\n"
    "  log [--follow]           the activity log; --follow keeps printing new lines\n"
    "  clear-log                clear the activity log\n"
    "  health                   the server's health (exit 1 when failing)\n"
    "  about                    version, addresses, certificate fingerprint\n"
    "\n"
    "The server of ROOT must be running. Its console is found through\n"
    "ROOT/Data/admin-address (or --admin); the master password comes from\n"
    "--master-password-file FILE or the variable ZODAVIZI_MASTER_PASSWORD and is\n"
    "needed only when one is set.\n";

// The four switch names accept the six words below. For bitrate, "96k stereo" gives 2. Any other
// bitrate text, and every other name, must be a whole integer: "bitrate=2" gives 2, while "12x"
// and "" are refused. Names are not checked here.
json SettingValue(const std::string& name, const std::string& text)
{
    static const std::map<std::string, bool> kSwitches{{"on", true}, {"off", false}, {"true", true},
                                                       {"false", false}, {"yes", true}, {"no", false}};
    if (name == "serverEnabled" || name == "upnp" || name == "visibleAtStartup" || name == "autoLoad") {
        const auto found = kSwitches.find(text);
        if (found == kSwitches.end())
            throw std::invalid_argument(name + " takes on or off");
        return found->second;
    }
    if (name == "bitrate") {
        const std::vector<std::string> names{"48k mono", "64k mono", "96k stereo", "128k stereo"};
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (text == names[i])
                return i;
        }
    }
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // end must reach the end of the text, so trailing characters such as "8080 " are refused.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument(name + " takes a number");
    return number;
}

// Each command requires an exact number of words; a wrong count reaches the final throw, which
// main turns into exit code 2.
int Run(ConsoleClient& console, const std::vector<std::string>& words, bool follow)
{
    const std::string& command = words.at(0);
    if (command == "settings" && words.size() == 1) {
        json settings = console.Get("settings");
        // limits is left out of the listing. Booleans print as on and off, the same words set
        // accepts.
        settings.erase("limits");
        for (const auto& [name, value] : settings.items())
            std::cout << name << '=' << (value.is_boolean() ? (value.get<bool>() ? "on" : "off") : value.dump()) << '\n';
        return 0;
    }
    if (command == "set" && words.size() > 1) {
        json change = json::object();
        // All pairs go out in one PUT, and a name given twice keeps the last value. A bad pair
        // throws before anything is sent.
        for (std::size_t i = 1; i < words.size(); ++i) {
            const auto equals = words[i].find('=');
            if (equals == std::string::npos)
                throw std::invalid_argument("settings are given as NAME=VALUE: " + words[i]);
            const std::string name = words[i].substr(0, equals);
            change[name] = SettingValue(name, words[i].substr(equals + 1));
        }
        console.Send("PUT", "settings", change);
        std::cout << "Settings changed and saved by the running server\n";
        return 0;
    }
    if (command == "users" && words.size() == 1) {
        const json list = console.Get("connections");
        for (const json& entry : list["connections"])
            std::cout << entry["index"].get<int>() << '\t' << entry["text"].get<std::string>() << '\n';
        return 0;
    }
    if (command == "disconnect" && words.size() == 2) {
        const json entries = console.Get("connections")["connections"];
        for (const json& entry : entries) {
            // Matches the login or the index written as decimal text, taking the first entry in
            // list order. Both the index and the text of the entry are sent.
            if (entry["login"] == words[1] || std::to_string(entry["index"].get<int>()) == words[1]) {
                console.Send("POST", "connections/disconnect", json{{"index", entry["index"]}, {"text", entry["text"]}});
                std::cout << "Disconnected " << entry["text"].get<std::string>() << '\n';
                return 0;
            }
        }
        std::cerr << "zodavizi-admin: nobody connected as " << words[1] << '\n';
        return 1;
    }
    if (command == "log" && words.size() == 1) {
        if (!follow) {
            const json log = console.Get("log");
            for (const json& line : log["lines"])
                std::cout << line.get<std::string>() << '\n';
            return 0;
        }
        // Blocks until the stream ends. The callback always returns true, so it never stops the
        // stream itself.
        console.Follow("log/events", [](const std::string& event, const std::string& line) {
            if (event == "clear")
                std::cout << "-- log cleared --\n";
            else
                std::cout << line << '\n';
            std::cout.flush();
            return true;
        });
        return 0;
    }
    if (command == "clear-log" && words.size() == 1) {
        console.Send("DELETE", "log", json());
        return 0;
    }
    if (command == "health" && words.size() == 1) {
        int status = 0;
        // GetAnyStatus prints the body even on a failing status, and the exit code follows the
        // status: 0 only for 200.
        std::cout << console.GetAnyStatus("/health", status).dump(2) << '\n';
        return status == 200 ? 0 : 1;
    }
    if (command == "about" && words.size() == 1) {
        std::cout << console.Get("about").dump(2) << '\n';
        return 0;
    }
    throw std::invalid_argument("unknown command or wrong number of words: " + command);
}

} // namespace

int main(int argc, char** argv)
{
    std::string root;
    std::optional<std::string> admin;
    std::optional<std::string> passwordFile;
    std::vector<std::string> words;
    bool follow = false;
    // An option takes its value only when another argument follows it, so a trailing "-a" falls to
    // the unknown or incomplete option branch.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((arg == "-a" || arg == "/a") && hasValue) {
            root = argv[++i];
        } else if (arg == "--admin" && hasValue) {
            admin = argv[++i];
        } else if (arg == "--master-password-file" && hasValue) {
            passwordFile = argv[++i];
        } else if (arg == "--follow" || arg == "-f") {
            follow = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (!arg.starts_with("-")) {
            words.push_back(arg);
        } else {
            std::cerr << "zodavizi-admin: unknown or incomplete option " << arg << '\n' << kUsage;
            return 2;
        }
    }
    if (root.empty() || words.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    if (root.back() != '/')
        root += '/';
    try {
        const zd::Folders folders = zd::Folders::FromProgramFolder(root + "ZODavizi/");
        ConsoleClient console(folders.DataFolder, admin, passwordFile);
        return Run(console, words, follow);
    } catch (const ConsoleError& error) {
        std::cerr << "zodavizi-admin: " << error.what() << '\n';
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "zodavizi-admin: " << error.what() << '\n';
        return 2;
    }
}
