// zodavizi-account: sets every field of an account, lists, shows and
// deletes accounts. While the server of the installation runs it goes
// through the server's administration console (so the running server makes
// the change, as its window would); otherwise it writes the configuration
// file with the server's own code.

#include "account/AccountChanges.hpp"
#include "admin/AccountJson.hpp"
#include "admin/ApiError.hpp"
#include "common/CodePage.hpp"
#include "common/IpPattern.hpp"
#include "common/MarkedText.hpp"
#include "console/ConsoleClient.hpp"
#include "core/Version.hpp"
#include "platform/InstanceLock.hpp"
#include "server/Folders.hpp"
#include "server/InstallationCheck.hpp"
#include "server/SettingsFile.hpp"
#include "server/SingleInstance.hpp"
#include "server/TUser.hpp"
#include "server/UserControls.hpp"
#include "server/UserList.hpp"

#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include <utility>

namespace {

using nlohmann::json;
using zd::tools::ConsoleClient;
using zd::tools::ConsoleError;

// The text printed for --help; a mistake on the command line prints only the error and kHelpHint.
constexpr const char* kUsage =
    "Usage: zodavizi-account -a ROOT [set] --user LOGIN [--password PASSWORD] [FIELDS...]\n"
    "       zodavizi-account -a ROOT list\n"
    "       zodavizi-account -a ROOT show LOGIN\n"
    "       zodavizi-account -a ROOT delete LOGIN\n"
    "\n"
    "Fields (a new account needs --password; the others keep what they have):\n"
    "  --name TEXT               name / note\n"
    "  --restrict-ip PATTERN     the address the account may log in from (127.0.0.*)\n"
    "  --enabled, --disabled     the account may log in, or not\n"
    "  --allow NAME[,NAME...]    tick permissions: vtMarkersOnly, moveTracks, fullInsert,\n"
    "  --deny NAME[,NAME...]     spotDelete, separation, timingTool, localTracks, dsp,\n"
    "                            limitVT (or the window's captions, case ignored)\n"
    "  --days DAYS               the day switches: mon-fri, sat,sun, all or none\n"
    "  --hours 'DAYS FROM-TO'    allowed hours, for example 'mon-fri 06-10' (6:00 to\n"
    "                            10:00); repeat for more ranges; all, none. The hours\n"
    "                            given replace all hours; their days are switched on\n"
    "                            unless --days is given\n"
    "  --categories 'A;B'        the search categories ('' for every category)\n"
    "  --include, --exclude      the categories are the permitted / forbidden ones\n"
    "  --upnp on|off             also store the server's \"UPnP Port Forwarding\"\n"
    "\n"
    "While the server of ROOT runs, the change goes through its administration\n"
    "console (found through ROOT/Data/admin-address, or --admin ADDR:PORT), signed\n"
    "in with the master password from --master-password-file FILE or the variable\n"
    "ZODAVIZI_MASTER_PASSWORD (needed only when one is set). Otherwise the file\n"
    "ROOT/Data/ZODavizi.dat is written.\n"
    "--restrict-ip takes a whole address (192.168.1.20) or the start of one\n"
    "followed by * (192.168.1.*, 10.*): the server compares the client's address\n"
    "as text, so a network such as 127.0.0.0/8 would never match.\n"
    "Texts are UTF-8; a login or password longer than 15 bytes in the server's code\n"
    "page, a name longer than 31 or a pattern longer than 15 is refused.\n";

// Each empty optional means "keep what the account has". The command defaults to "set", so "--user
// X --name Y" with no command word is a set. permissions maps API names to true or false; when
// --allow and --deny name the same permission, the later option wins.
struct CommandLine {
    std::string root;
    std::string command = "set";
    std::string login;
    std::optional<std::string> password;
    std::optional<std::string> name;
    std::optional<std::string> restrictIP;
    std::optional<bool> enabled;
    json permissions = json::object();
    // days holds the 7 switches from ParseDays. hours collects every --hours into one value, so
    // the hours given replace the stored hours as a whole.
    std::optional<json> days;
    std::optional<json> hours;
    std::optional<std::vector<std::string>> categories;
    std::optional<bool> exclude;
    std::optional<bool> upnp;
    std::optional<std::string> admin;
    std::optional<std::string> passwordFile;
};

// Marks a mistake in what was asked. main turns it into exit code 2, while other failures give 1.
class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr const char* kHelpHint = "(zodavizi-account --help shows the options)\n";

// The stored form of a UTF-8 argument: the code page where it holds every
// character, marked UTF-8 otherwise.
std::string Stored(const std::string& argument)
{
    return zd::WideToAnsiOrMarked(zd::Utf8OrAnsiToWide(argument));
}

// Measures the stored form rather than the UTF-8 argument, so a character the code page cannot
// hold counts by the bytes it takes once marked. An absent optional passes.
void CheckLength(const std::optional<std::string>& text, std::size_t capacity, const char* field)
{
    if (text && Stored(*text).size() > capacity)
        throw UsageError(std::string("the ") + field + " is longer than its field holds");
}

// The separator appended to the text makes the last piece go through the same branch as the
// others. Each piece is trimmed of spaces at both ends, and pieces of only spaces are dropped: "
// a, ,b " with ',' gives "a" and "b". An empty text gives no names, which --categories takes as
// every category.
std::vector<std::string> SplitNames(const std::string& text, char separator)
{
    std::vector<std::string> names;
    std::string current;
    for (const char c : text + separator) {
        if (c != separator) {
            current += c;
            continue;
        }
        const auto first = current.find_first_not_of(' ');
        if (first != std::string::npos)
            names.push_back(current.substr(first, current.find_last_not_of(' ') - first + 1));
        current.clear();
    }
    return names;
}

// Options and bare words may come in any order; the words are read only after the loop. The
// invalid_argument thrown by PermissionNamed, ParseDays or AddHours leaves through here, and main
// reports it with exit code 2.
CommandLine Parse(int argc, char** argv)
{
    CommandLine line;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i past the value it returns, so the loop does not read the value again as an
        // option. Throws when the option is the last argument.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "-a" || arg == "/a") {
            line.root = value();
        } else if (arg == "--user") {
            line.login = value();
        } else if (arg == "--password") {
            line.password = value();
        } else if (arg == "--name") {
            line.name = value();
        } else if (arg == "--restrict-ip") {
            line.restrictIP = value();
        } else if (arg == "--enabled" || arg == "--disabled") {
            line.enabled = arg == "--enabled";
        } else if (arg == "--allow" || arg == "--deny") {
            for (const std::string& name : SplitNames(value(), ','))
                line.permissions[zd::tools::PermissionNamed(name)] = arg == "--allow";
        } else if (arg == "--days") {
            line.days = zd::tools::ParseDays(value());
        } else if (arg == "--hours") {
            // The first --hours starts from a null value; each later one adds its range to the
            // same value.
            if (!line.hours)
                line.hours = json();
            zd::tools::AddHours(value(), *line.hours);
        } else if (arg == "--categories") {
            line.categories = SplitNames(value(), ';');
        } else if (arg == "--include" || arg == "--exclude") {
            line.exclude = arg == "--exclude";
        } else if (arg == "--upnp") {
            const std::string mode = value();
            if (mode != "on" && mode != "off")
                throw UsageError("--upnp takes on or off, not " + mode);
            line.upnp = mode == "on";
        } else if (arg == "--admin") {
            line.admin = value();
        } else if (arg == "--master-password-file") {
            line.passwordFile = value();
        } else if (arg == "--help" || arg == "-h") {
            line.command = "help";
        } else if (arg == "--version") {
            line.command = "version";
        } else if (!arg.starts_with("-")) {
            words.push_back(arg);
        } else {
            throw UsageError("unknown option " + arg);
        }
    }
    // help and version return before the checks below, so they need neither -a nor a login.
    if (line.command == "help" || line.command == "version")
        return line;
    // "show X" and "delete X" take the login from the second word. "list" and "set" must stand
    // alone. Anything else throws, such as "show" without a login or "list extra".
    if (!words.empty()) {
        line.command = words[0];
        if ((line.command == "show" || line.command == "delete") && words.size() == 2)
            line.login = words[1];
        else if (!((line.command == "list" || line.command == "set") && words.size() == 1))
            throw UsageError("unknown command or extra words: " + words[0]);
    }
    if (line.root.empty())
        throw UsageError("missing -a ROOT");
    // The trailing slash lets root + "Data/" and root + "ZODavizi/" form paths.
    if (line.root.back() != '/')
        line.root += '/';
    // Only list runs without a login.
    if (line.command != "list" && line.login.empty())
        throw UsageError("missing --user LOGIN");
    CheckLength(line.login, zd::TUser::kLoginCapacity, "login");
    CheckLength(line.password, zd::TUser::kPasswordCapacity, "password");
    CheckLength(line.name, zd::TUser::kUserNameCapacity, "name");
    CheckLength(line.restrictIP, zd::TUser::kRestrictIPCapacity, "restrict-ip pattern");
    return line;
}

// The change in the API's form, texts included.
json Change(const CommandLine& line)
{
    json change = json::object();
    if (line.password)
        change["password"] = *line.password;
    if (line.name)
        change["name"] = *line.name;
    if (line.restrictIP)
        change["restrictIP"] = *line.restrictIP;
    if (line.enabled)
        change["enabled"] = *line.enabled;
    if (!line.permissions.empty())
        change["permissions"] = line.permissions;
    // Without --days, a day is switched on exactly when its 24-character text holds a '1'. For
    // 'mon-fri 06-10', Monday to Friday come out true and Saturday and Sunday false.
    if (line.hours) {
        change["hours"] = *line.hours;
        if (!line.days) {
            json days = json::array();
            for (const auto& row : *line.hours)
                days.push_back(row.get<std::string>().find('1') != std::string::npos);
            change["days"] = days;
        }
    }
    // Written after the hours branch, so a given --days wins over the days derived from the hours.
    if (line.days)
        change["days"] = *line.days;
    if (line.categories)
        change["categories"] = *line.categories;
    if (line.exclude)
        change["excludeCategories"] = *line.exclude;
    return change;
}

// Prints one tab-separated line per account: login, enabled or disabled, and name. Both the
// console list and AccountToJson supply these three keys.
void PrintList(const json& accounts)
{
    for (const json& account : accounts) {
        std::cout << account["login"].get<std::string>() << '\t' << (account["enabled"].get<bool>() ? "enabled" : "disabled")
                  << '\t' << account["name"].get<std::string>() << '\n';
    }
}

// --- Through the console of the running server.

int ThroughConsole(const CommandLine& line, const zd::Folders& folders)
{
    // The constructor signs in and throws ConsoleError when it cannot. PathPart keeps a login with
    // spaces or a slash in a single path segment. For list the login is empty and path goes
    // unused.
    ConsoleClient console(folders.DataFolder, line.admin, line.passwordFile);
    const std::string path = "accounts/" + zd::tools::PathPart(line.login);
    if (line.command == "list") {
        PrintList(console.Get("accounts")["accounts"]);
        return 0;
    }
    if (line.command == "show") {
        std::cout << console.Get(path).dump(2) << '\n';
        return 0;
    }
    if (line.command == "delete") {
        console.Send("DELETE", path, json());
        std::cout << "Account " << line.login << " deleted by the running server\n";
        return 0;
    }
    json change = Change(line);
    try {
        // The PUT carries the version that this GET has just read.
        const json current = console.Get(path);
        change["version"] = current["version"];
        console.Send("PUT", path, change);
    } catch (const ConsoleError& error) {
        // A 404 from either the GET or the PUT counts as a missing account, and the account is
        // created with a POST that adds the login. Any other status goes on to main.
        if (error.Status() != 404)
            throw;
        if (!line.password)
            throw UsageError("a new account needs --password");
        change["login"] = line.login;
        console.Send("POST", "accounts", change);
    }
    // Sent only after the account is stored, so a failure on the account leaves the setting as it
    // was.
    if (line.upnp)
        console.Send("PUT", "settings", json{{"upnp", *line.upnp}});
    std::cout << "Account " << line.login << " stored by the running server\n";
    return 0;
}

// --- Into the file while no server runs.

std::shared_ptr<zd::TUser> FindStored(const zd::StoredConfiguration& stored, const std::string& login)
{
    for (const auto& user : stored.users) {
        if (zd::CompareLogins(user->Login, login) == 0)
            return user;
    }
    return nullptr;
}

// Runs only while main holds the instance lock. The whole configuration is read once, and list
// goes through AccountToJson, so it prints the same as the console list.
int IntoFile(const CommandLine& line, const std::string& root)
{
    const std::string data = root + "Data/";
    zd::StoredConfiguration stored = zd::ReadConfigurationFile(data);
    // The stored users hold code-page or marked text, so the login is converted before it is
    // compared.
    const std::string login = Stored(line.login);
    if (line.command == "list") {
        json accounts = json::array();
        for (const auto& user : stored.users)
            accounts.push_back(zd::AccountToJson(*user));
        PrintList(accounts);
        return 0;
    }
    std::shared_ptr<zd::TUser> user = FindStored(stored, login);
    if (line.command == "show" || line.command == "delete") {
        if (!user) {
            std::cerr << "zodavizi-account: no account " << line.login << "\n";
            return 1;
        }
        if (line.command == "show") {
            std::cout << zd::AccountToJson(*user).dump(2) << '\n';
            return 0;
        }
        // Removes the found entry, then rewrites the file with the settings and the remaining
        // users.
        std::erase(stored.users, user);
        if (!zd::WriteConfigurationFile(data, stored.settings, stored.users)) {
            std::cerr << "zodavizi-account: cannot write " << data << "ZODavizi.dat\n";
            return 1;
        }
        std::cout << "Account " << line.login << " deleted from " << data << "ZODavizi.dat\n";
        return 0;
    }
    if (!user) {
        if (!line.password)
            throw UsageError("a new account needs --password");
        user = zd::NewUser(login);
        user->Login = login;
    }
    // The switches, hours and categories by the window's rules; the texts
    // as given (marked UTF-8 where the code page cannot hold them).
    json change = Change(line);
    // The three texts go around ApplyAccountJson and are set below in stored form.
    for (const char* text : {"password", "name", "restrictIP"})
        change.erase(text);
    // The account passes through the window's controls: From, then the change, then CopyTo back
    // into the user.
    zd::UserControls controls = zd::UserControls::From(*user);
    zd::ApplyAccountJson(change, controls);
    // The texts are saved before CopyTo and put back unless they were given, so whatever CopyTo
    // writes into them is replaced.
    const std::string keepPassword = user->Password;
    const std::string keepName = user->UserName;
    const std::string keepAddress = user->RestrictIP;
    controls.CopyTo(*user);
    user->Password = line.password ? Stored(*line.password) : keepPassword;
    user->UserName = line.name ? Stored(*line.name) : keepName;
    user->RestrictIP = line.restrictIP ? Stored(*line.restrictIP) : keepAddress;
    // StoreAccount receives the optional upnp as well, so the setting is written in the same step.
    if (!zd::StoreAccount(data, *user, line.upnp)) {
        std::cerr << "zodavizi-account: cannot write " << data << "ZODavizi.dat\n";
        return 1;
    }
    std::cout << "Account " << user->Login << " stored in " << data << "ZODavizi.dat\n";
    return 0;
}

} // namespace

// Exit codes: 0 on success, 2 for a mistake in what was asked (command line, pattern, UsageError,
// ApiError), 1 for other failures.
int main(int argc, char** argv)
{
    CommandLine line;
    try {
        line = Parse(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "zodavizi-account: " << error.what() << "\n" << kHelpHint;
        return 2;
    }
    if (line.command == "version") {
        std::cout << "zodavizi-account " << zd::ProgramVersion() << "\n";
        return 0;
    }
    // Checked before help, so a pattern that cannot match is refused for every command, help
    // included.
    if (line.restrictIP && !zd::IpPatternCanMatch(*line.restrictIP)) {
        std::cerr << "zodavizi-account: --restrict-ip " << *line.restrictIP
                  << " would never match: the server compares the client's address as text.\n"
                     "  Give a whole address (127.0.0.1) or the start of one followed by * (127.0.0.*, 127.*).\n";
        return 2;
    }
    if (line.command == "help") {
        std::cout << kUsage;
        return 0;
    }
    try {
        // The server's single-instance lock tells whether it runs on this
        // installation. Held while writing, it also keeps a server from
        // starting in the middle.
        const zd::Folders folders = zd::Folders::FromProgramFolder(line.root + "ZODavizi/");
        // The same check the server makes at start-up, in the same words.
        if (const auto problems = zd::InstallationProblems(folders.RootFolder, true); !problems.empty()) {
            std::cerr << "zodavizi-account: " << zd::InstallationProblemText(problems);
            return 1;
        }
        // While the lock is held, IntoFile runs and the lock lasts until it returns. When the lock
        // cannot be taken and nobody else holds it, the lock file itself could not be opened.
        // Otherwise a server holds it and the change goes through the console.
        const zd::InstanceLock notRunning(zd::InstanceLockFile(folders.DataFolder));
        if (notRunning.Acquired())
            return IntoFile(line, line.root);
        if (!notRunning.HeldByOther()) {
            std::cerr << "zodavizi-account: cannot open " << notRunning.Path() << ": " << notRunning.OpenError()
                      << "\n";
            return 1;
        }
        // A UsageError from ThroughConsole, such as a missing password for a new account, passes
        // on to the outer catch and exits with 2.
        try {
            return ThroughConsole(line, folders);
        } catch (const ConsoleError& error) {
            std::cerr << "zodavizi-account: the server of " << line.root << " is running, and " << error.what()
                      << "\n(the file cannot be changed while it runs: it would overwrite the change)\n";
            return 1;
        }
    } catch (const UsageError& error) {
        std::cerr << "zodavizi-account: " << error.what() << "\n";
        return 2;
    } catch (const zd::ApiError& error) {
        std::cerr << "zodavizi-account: " << error.what() << "\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "zodavizi-account: " << error.what() << "\n";
        return 1;
    }
}
