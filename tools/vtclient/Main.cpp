// vtclient: logs in to a ZO Davizi server (with the switch to TLS), then
// sends each command and prints what comes back.

#include "Client.hpp"
#include "Explain.hpp"
#include "PasswordPrompt.hpp"
#include "PreviewCommand.hpp"

#include "core/Version.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using zd::vtclient::Client;
using zd::vtclient::ClientCommand;
using zd::vtclient::ClientCommands;
using zd::vtclient::LoginOptions;

// How long the server must stay silent before a raw command's reply is taken as complete.
constexpr std::chrono::milliseconds kQuiet{300};
// A lone "--" closes a subcommand's optional arguments and is never sent to the server.
constexpr std::string_view kEndOfArguments = "--";

constexpr const char* kHelpHint = "(vtclient --help shows the options and subcommands)\n";

// The fixed text is followed by each registered subcommand's name and usage, so new subcommands
// appear here without editing this text.
void Usage()
{
    std::cout << "usage: vtclient [--host H] [--port P] --user U\n"
                 "                [--password P | --password-file FILE] [--client-info TEXT]\n"
                 "                [--ca FILE] [--timeout MS] [--explain] [COMMAND ...]\n"
                 "The password comes from --password (other local users can read it in the\n"
                 "process list), from the first line of --password-file FILE, from the\n"
                 "environment variable ZODAVIZI_PASSWORD, or else is asked for on the terminal.\n"
                 "--explain labels what the replies mean (\"Fail\": wrong name or password;\n"
                 "\"0,0,0,0\": no such file ...); without it the replies are printed raw, for\n"
                 "scripts. Without --ca the server's certificate\n"
                 "is not verified and its SHA-256 fingerprint is printed on standard error.\n"
                 "Logs in (the credentials travel inside TLS), prints the login reply, then sends\n"
                 "each COMMAND as one line and prints the reply. Subcommands ([ARG] is optional;\n"
                 "optional arguments end at the next subcommand name, at a lone \"--\" (dropped)\n"
                 "or at the end):\n"
                 "  preview NAME [--bytes START-END | --ms START-END] [--player] [--rg] -o FILE\n"
                 "      (alone, instead of the login: fetches an MP3 preview over HTTP)\n";
    for (const ClientCommand& command : ClientCommands())
        std::cout << "  " << command.name << " " << command.usage << "\n";
    std::cout << "Exit codes: 0 when the login reply is \"OK\" and every subcommand succeeded;\n"
                 "1 for another reply or a failed subcommand; 2 for a bad command line;\n"
                 "3 when the connection failed.\n";
}

// What a reply looks like on a terminal: CR LF shown as a line end.
void Print(const std::string& reply)
{
    // Only a CR directly followed by LF is dropped; a lone CR stays. "A\r\nB" prints "A\nB" plus a
    // final newline, and an empty reply prints nothing.
    std::string text;
    for (std::size_t i = 0; i < reply.size(); ++i)
        if (!(reply[i] == '\r' && i + 1 < reply.size() && reply[i + 1] == '\n'))
            text += reply[i];
    std::cout << text;
    if (!text.empty() && text.back() != '\n')
        std::cout << '\n';
    std::cout.flush();
}

std::optional<long> Number(const std::string& text)
{
    long value = 0;
    // from_chars accepts no leading '+' or space, and end must reach the end of the text, so "80x"
    // and " 80" both give nullopt.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The first line of a file without its line end; nullopt when it cannot be read.
std::optional<std::string> FirstLineOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    // A readable but empty file yields an empty string, not nullopt, and that empty password is
    // then used.
    std::string line;
    std::getline(file, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// A linear search over the registry; it also decides where the previous subcommand's optional
// arguments end.
const ClientCommand* FindCommand(const std::string& word)
{
    for (const ClientCommand& command : ClientCommands())
        if (command.name == word)
            return &command;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    LoginOptions options;
    std::vector<std::string> commands;
    std::optional<std::vector<std::string>> preview;
    bool haveUser = false;
    bool havePassword = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only a "preview" that comes before any command word takes this path; later, it is an
        // ordinary word.
        if (arg == "preview" && commands.empty()) {
            // Everything after it is the preview's own.
            preview.emplace(argv + i + 1, argv + argc);
            break;
        }
        // Consumes the next argument as the option's value. At the end of argv it yields nullopt,
        // and the option falls through to the needs-a-value branch.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<std::string> v;
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else if (arg == "--version") {
            std::cout << "vtclient " << zd::ProgramVersion() << "\n";
            return 0;
        } else if (arg == "--explain") {
            options.explain = true;
        } else if (arg == "--host" && (v = value())) {
            options.host = *v;
        } else if (arg == "--port" && (v = value())) {
            const auto port = Number(*v);
            if (!port || *port < 1 || *port > 65535) {
                std::cerr << "vtclient: bad port " << *v << "\n";
                return 2;
            }
            // The range check above keeps this cast to 16 bits lossless.
            options.port = static_cast<std::uint16_t>(*port);
        } else if (arg == "--user" && (v = value())) {
            options.user = *v;
            haveUser = true;
        } else if (arg == "--password" && (v = value())) {
            // A later --password or --password-file overwrites an earlier one.
            options.password = *v;
            havePassword = true;
        } else if (arg == "--password-file" && (v = value())) {
            const auto password = FirstLineOf(*v);
            if (!password) {
                std::cerr << "vtclient: cannot read the password file " << *v << "\n";
                return 2;
            }
            options.password = *password;
            havePassword = true;
        } else if (arg == "--client-info" && (v = value())) {
            options.clientInfo = *v;
        } else if (arg == "--ca" && (v = value())) {
            options.caFile = *v;
        } else if (arg == "--timeout" && (v = value())) {
            const auto ms = Number(*v);
            if (!ms || *ms <= 0) {
                std::cerr << "vtclient: bad time-out " << *v << "\n";
                return 2;
            }
            options.timeout = std::chrono::milliseconds(*ms);
        } else if (arg == "--host" || arg == "--port" || arg == "--user" || arg == "--password"
                   || arg == "--password-file" || arg == "--client-info" || arg == "--ca" || arg == "--timeout") {
            std::cerr << "vtclient: " << arg << " needs a value\n" << kHelpHint;
            return 2;
        } else if (arg.rfind("--", 0) == 0 && arg.size() > 2) {
            std::cerr << "vtclient: unknown option " << arg << "\n" << kHelpHint;
            return 2;
        } else {
            // Plain words, including subcommand names and their arguments, are only collected here
            // and handled after the login.
            commands.push_back(arg);
        }
    }
    // The environment variable is consulted only when neither password option was given.
    if (!havePassword) {
        // Set but empty counts as not set.
        if (const char* fromEnvironment = std::getenv("ZODAVIZI_PASSWORD"); fromEnvironment && *fromEnvironment) {
            options.password = fromEnvironment;
            havePassword = true;
        }
    }
    // The user check comes before the prompt, so the prompt can name the account.
    if (!haveUser) {
        std::cerr << "vtclient: missing --user U (the account's login)\n" << kHelpHint;
        return 2;
    }
    if (!havePassword) {
        const auto typed = zd::vtclient::PromptPassword(options.user);
        if (!typed) {
            std::cerr << "vtclient: missing the password: give --password-file FILE, set ZODAVIZI_PASSWORD, or run\n"
                         "  on a terminal to be asked for it\n" << kHelpHint;
            return 2;
        }
        options.password = *typed;
    }

    try {
        // Preview runs with the gathered options instead of the command connection and returns its
        // own exit code.
        if (preview)
            return zd::vtclient::RunPreview(options, *preview);
        Client client(options);
        const std::string reply = client.Login();
        std::cout << (options.explain ? zd::vtclient::ExplainLogin(reply) : reply) << "\n" << std::flush;
        // Any reply other than "OK" ends with exit code 1 before any command is sent. This
        // includes a non-"241" answer to Login that is passed through unchanged.
        if (reply != "OK")
            return 1;
        int result = 0;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (const ClientCommand* command = FindCommand(commands[i])) {
                // Example: write-tag needs three words after it. With only two left, the command
                // line is rejected with exit 2, though commands before it were already sent and
                // answered.
                if (command->argumentCount > commands.size() - i - 1) {
                    std::cerr << "vtclient: " << command->name << " needs " << command->usage << "\n" << kHelpHint;
                    return 2;
                }
                std::vector<std::string> arguments(commands.begin() + static_cast<long>(i) + 1,
                                                   commands.begin() + static_cast<long>(i + 1 + command->argumentCount));
                // i now points at the last required argument, so the optional ones are looked for
                // from i + 1.
                i += command->argumentCount;
                // Optional arguments end at the end, at the next subcommand
                // or at a lone "--", which is dropped.
                for (std::size_t taken = 0; taken < command->optionalCount && i + 1 < commands.size()
                     && commands[i + 1] != kEndOfArguments && !FindCommand(commands[i + 1]);
                     ++taken)
                    arguments.push_back(commands[++i]);
                // With get-playlist X out.plg -- exists Y, X is required and out.plg is taken as
                // optional. The "--" is skipped here, so exists starts the next round of the loop.
                if (i + 1 < commands.size() && commands[i + 1] == kEndOfArguments)
                    ++i;
                // A failing subcommand sets the exit code to 1, but the remaining commands still
                // run.
                if (command->run(client, arguments) != 0)
                    result = 1;
                continue;
            }
            // A word that names no subcommand is sent as one raw line, and its reply is read until
            // the server falls quiet.
            client.WriteLine(commands[i]);
            Print(client.ReadUntilQuiet(kQuiet));
        }
        return result;
    } catch (const std::exception& error) {
        std::cerr << "vtclient: " << error.what() << "\n";
        return 3;
    }
}
