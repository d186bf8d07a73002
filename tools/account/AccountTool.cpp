// zodavizi-account: adds or replaces one account in the configuration file
// of an installation while no server runs on it (the demo and operators
// setting up a station use it). The file is written by the server's own code.

#include "common/CodePage.hpp"
#include "common/IpPattern.hpp"
#include "common/MarkedText.hpp"
#include "core/Version.hpp"
#include "platform/InstanceLock.hpp"
#include "server/SingleInstance.hpp"
#include "server/Folders.hpp"
#include "server/InstallationCheck.hpp"
#include "server/SettingsFile.hpp"
#include "server/TUser.hpp"

#include <iostream>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr const char* kUsage =
    "Usage: zodavizi-account -a ROOT --user LOGIN --password PASSWORD\n"
    "                        [--name TEXT] [--restrict-ip PATTERN] [--disabled]\n"
    "                        [--upnp on|off]\n"
    "\n"
    "Adds the account to ROOT/Data/ZODavizi.dat, or replaces the account of the\n"
    "same login (letter case ignored). ROOT is the installation root the server\n"
    "runs with (zodavizi -a ROOT). Refused while the server of ROOT runs: it\n"
    "writes the file too.\n"
    "Texts are taken as UTF-8 and stored in the server's code page (as marked\n"
    "UTF-8 where the code page cannot hold them); a login or password longer than\n"
    "15 bytes, a name longer than 31 or a pattern longer than 15 is refused.\n"
    "--upnp also stores the server's \"UPnP Port Forwarding\" setting.\n"
    "--restrict-ip takes a whole address (192.168.1.20) or the start of one\n"
    "followed by * (192.168.1.*, 10.*): the server compares the client's address\n"
    "as text, so a network such as 127.0.0.0/8 would never match.\n"
    "Exit codes: 0 stored; 1 no installation at ROOT, its server runs, or the\n"
    "file cannot be written; 2 for a bad command line.\n";

constexpr const char* kHelpHint = "(zodavizi-account --help shows the options)\n";

// The stored form of a UTF-8 argument: the code page where it holds every
// character, marked UTF-8 otherwise.
std::string Stored(const std::string& argument)
{
    return zd::WideToAnsiOrMarked(zd::Utf8OrAnsiToWide(argument));
}

// The field's name when the stored text does not fit its field, else null.
const char* TooLong(const zd::TUser& account)
{
    if (account.Login.size() > zd::TUser::kLoginCapacity)
        return "login";
    if (account.Password.size() > zd::TUser::kPasswordCapacity)
        return "password";
    if (account.UserName.size() > zd::TUser::kUserNameCapacity)
        return "name";
    if (account.RestrictIP.size() > zd::TUser::kRestrictIPCapacity)
        return "restrict-ip pattern";
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    std::string root;
    zd::TUser account;
    bool haveUser = false;
    bool havePassword = false;
    std::optional<bool> upnp;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if ((arg == "-a" || arg == "/a") && hasValue) {
            root = argv[++i];
        } else if (arg == "--user" && hasValue) {
            account.Login = Stored(argv[++i]);
            haveUser = true;
        } else if (arg == "--password" && hasValue) {
            account.Password = Stored(argv[++i]);
            havePassword = true;
        } else if (arg == "--name" && hasValue) {
            account.UserName = Stored(argv[++i]);
        } else if (arg == "--restrict-ip" && hasValue) {
            account.RestrictIP = Stored(argv[++i]);
        } else if (arg == "--upnp" && hasValue && (std::string(argv[i + 1]) == "on" || std::string(argv[i + 1]) == "off")) {
            upnp = std::string(argv[++i]) == "on";
        } else if (arg == "--disabled") {
            account.Enabled = 0;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--version") {
            std::cout << "zodavizi-account " << zd::ProgramVersion() << "\n";
            return 0;
        } else if (!hasValue && (arg == "-a" || arg == "/a" || arg == "--user" || arg == "--password"
                                 || arg == "--name" || arg == "--restrict-ip" || arg == "--upnp")) {
            std::cerr << "zodavizi-account: " << arg << " needs a value\n" << kHelpHint;
            return 2;
        } else if (arg == "--upnp") {
            std::cerr << "zodavizi-account: --upnp takes on or off, not " << argv[i + 1] << "\n";
            return 2;
        } else {
            std::cerr << "zodavizi-account: unknown option " << arg << "\n" << kHelpHint;
            return 2;
        }
    }
    std::string missing;
    for (const auto& [absent, option] : {std::pair{root.empty(), "-a ROOT"}, std::pair{!haveUser, "--user LOGIN"},
                                         std::pair{!havePassword, "--password PASSWORD"}}) {
        if (absent)
            missing += std::string(missing.empty() ? "" : ", ") + option;
    }
    if (!missing.empty()) {
        std::cerr << "zodavizi-account: missing " << missing << "\n" << kHelpHint;
        return 2;
    }
    if (account.Login.empty()) {
        std::cerr << "zodavizi-account: the login is empty\n";
        return 2;
    }
    if (root.back() != '/')
        root += '/';
    if (const char* field = TooLong(account)) {
        std::cerr << "zodavizi-account: the " << field << " is longer than its field holds\n";
        return 2;
    }
    if (!zd::IpPatternCanMatch(account.RestrictIP)) {
        std::cerr << "zodavizi-account: --restrict-ip " << account.RestrictIP
                  << " would never match: the server compares the client's address as text.\n"
                     "  Give a whole address (127.0.0.1) or the start of one followed by * (127.0.0.*, 127.*).\n";
        return 2;
    }
    // The same check the server makes at start-up, in the same words.
    const zd::Folders folders = zd::Folders::FromProgramFolder(root + "ZODavizi/");
    if (const auto problems = zd::InstallationProblems(folders.RootFolder, true); !problems.empty()) {
        std::cerr << "zodavizi-account: " << zd::InstallationProblemText(problems);
        return 1;
    }
    // The server's single-instance lock tells whether it runs on this
    // installation: it would overwrite the change at its next save. Held
    // while writing, it also keeps a server from starting in the middle.
    const zd::InstanceLock notRunning(zd::InstanceLockFile(folders.DataFolder));
    if (!notRunning.Acquired()) {
        if (!notRunning.HeldByOther()) {
            std::cerr << "zodavizi-account: cannot open " << notRunning.Path() << ": " << notRunning.OpenError()
                      << "\n";
            return 1;
        }
        const long pid = zd::InstanceLock::HolderProcessId(notRunning.Path());
        std::cerr << "zodavizi-account: the server of " << root << " is running"
                  << (pid > 0 ? " (process " + std::to_string(pid) + ")" : std::string())
                  << "; stop it first (it would overwrite the change at its next save)\n";
        return 1;
    }
    if (!zd::StoreAccount(root + "Data/", account, upnp)) {
        std::cerr << "zodavizi-account: cannot write " << root << "Data/ZODavizi.dat\n";
        return 1;
    }
    std::cout << "Account " << account.Login << " stored in " << root << "Data/ZODavizi.dat\n";
    return 0;
}
