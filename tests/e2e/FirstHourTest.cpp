// What an engineer sees on the usual mistakes of a first installation: each
// start-up and tool failure says what and where, with its exit code, and the
// server says when and where it listens. The real programs on copies of the
// demo installation, on 127.0.0.1 only.

#include "DemoInstallation.hpp"
#include "RawClient.hpp"
#include "ServerProcess.hpp"
#include "support/BusyPort.hpp"

#include "lib/openssl/CertificateFingerprint.hpp"
#include "lib/openssl/OpenSslOwners.hpp"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <fstream>
#include <random>

namespace zd::e2e {
namespace {

using namespace std::chrono_literals;

// The first of the three fixed lines of every installation failure; the server prints it between
// its own name and its closing line, the tools print it after their own name and a colon.
constexpr const char* kInstallationText = "A correctly configured installation of Cadmora must exist on this computer";

// Runs a program of this build to its end; the exit code and what it wrote.
struct Finished {
    // Stays -1 only in a default-made value; RunProgram always fills it from the exit code.
    int code = -1;
    std::string out;
    std::string err;
};

// Starts the built program, waits up to 30 seconds for it to end and returns its exit code and
// both streams. The default environment turns UPnP off; a caller that passes its own list replaces
// it, as a C++ default argument does, so that list lacks ZODAVIZI_UPNP=off.
Finished RunProgram(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {"ZODAVIZI_UPNP=off"})
{
    ServerProcess process(BuiltProgram(program), args, env);
    const auto code = process.WaitExit(30s);
    // An empty result means the program was still running after 30 seconds; the exception makes
    // GoogleTest fail the test rather than read half-written output.
    if (!code)
        throw std::runtime_error(program + " did not end");
    return {*code, process.Stdout(), process.Stderr()};
}

bool Holds(const std::string& text, const std::string& part)
{
    // Plain substring test; an empty part would be found in any text.
    return text.find(part) != std::string::npos;
}

// Reads the first certificate in the PEM file. When the file cannot be opened the BIO is null, and
// a null certificate goes on to Sha256Fingerprint. BioPtr and X509Ptr free what OpenSSL allocated
// when the function returns.
std::string CertificateFingerprintOf(const std::filesystem::path& pem)
{
    const BioPtr bio(BIO_new_file(pem.c_str(), "r"));
    const X509Ptr certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    return Sha256Fingerprint(certificate.get());
}

// The server on a root it cannot use ends with exit code 1, keeps the three
// lines of its message and adds what it tried, what is missing and why, and
// which folder to pass instead.
TEST(FirstHour, StartUpFailuresNameTheFolderAndTheFile)
{
    DemoInstallation demo;
    // Both paths end in a slash because the server echoes a root with a trailing slash, as the
    // expected lines show.
    const std::string prefix = demo.Prefix().string() + "/";
    const std::string data = demo.DataFolder().string() + "/";
    // A folder that exists but holds no Data/, so the check gets past the existence test and
    // reports the missing folder instead.
    const std::filesystem::path empty = demo.Prefix() / "empty";
    std::filesystem::create_directories(empty);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    // Each case lists lines that must all appear in stderr. The first case passes no -a, so the
    // root falls back to the folder above the program's folder, which is the build folder
    // ZD_BINARY_DIR.
    const Case cases[] = {
        {"no -a: the folder above the program's", {"--headless"},
         {"Installation root tried: " + std::string(ZD_BINARY_DIR) + "/ (the folder above the program's folder; -a ROOT names another)",
          "Missing folder: " + std::string(ZD_BINARY_DIR) + "/Data/ (it holds the scheduler's VRNCadmora.dat)"}},
        {"a folder that does not exist", {"--headless", "-a", "/does/not/exist"},
         {"Installation root tried: /does/not/exist/", "That folder does not exist."}},
        {"a folder without Data/VRNCadmora.dat", {"--headless", "-a", empty.string()},
         {"Installation root tried: " + empty.string() + "/", "Missing folder: " + empty.string() + "/Data/ (it holds the scheduler's VRNCadmora.dat)"}},
        {"the Wine prefix", {"--headless", "-a", prefix},
         {"Installation root tried: " + prefix,
          prefix + " is a Wine prefix: pass the scheduler's folder instead: -a " + demo.RootArgument()}},
        {"the data folder", {"--headless", "-a", data},
         {data + " is the data folder: pass the folder above it: -a " + demo.RootArgument()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished server = RunProgram("zodavizi", c.args);
        EXPECT_EQ(server.code, 1);
        // The three fixed lines are searched as one text with their newlines, so they must appear
        // together and in this order.
        EXPECT_TRUE(Holds(server.err, std::string("ZO Davizi\n") + kInstallationText + "\nZO Davizi will now close.\n"))
            << server.err;
        // The appended newline lets each expected line match only where a line ends, so a longer
        // line that merely starts the same way fails.
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Holds(server.err, line + "\n")) << line << "\n" << server.err;
    }
}

// Each case overwrites the demo's settings file; the error must name the file's full path followed
// directly by the reason.
TEST(FirstHour, AnUnreadableOrForeignSettingsFileIsNamedWithTheReason)
{
    struct Case {
        const char* name;
        std::string content;  // of VRNCadmora.dat
        std::string line;     // after the file's path
    };
    // The second case shows that values are counted from 0: "x" is the fourth comma-separated item
    // and is reported as value 3, while the first three items draw no complaint.
    const Case cases[] = {
        {"too few values", "1,2,3,4,5,6\r\n", " is not the scheduler's settings file: its first line has 6 values, the server reads 130"},
        {"text where a number belongs", "a,b,c,x,5,6\r\n",
         " is not the scheduler's settings file: value 3 of its first line is \"x\" where a whole number belongs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, since each case replaces the settings file.
        DemoInstallation demo;
        const auto file = demo.DataFolder() / "VRNCadmora.dat";
        // Binary mode keeps the \r\n exactly as written, and trunc drops the demo's own content,
        // so the server reads only the case's text.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        const Finished server = RunProgram("zodavizi", {"--headless", "-a", demo.RootArgument()});
        EXPECT_EQ(server.code, 1);
        EXPECT_TRUE(Holds(server.err, file.string() + c.line)) << server.err;
    }
}

// Headless, a listener that cannot open ends the server with exit code 3
// after a message naming the address and the reason.
TEST(FirstHour, AHeadlessServerThatCannotListenEndsWithExitCode3)
{
    DemoInstallation demo;
    const testsupport::BusyPort taken;
    const std::string busy = "127.0.0.1:" + std::to_string(taken.Port());
    struct Case {
        const char* name;
        std::string listen;
        std::string line;
    };
    const Case cases[] = {
        {"a port in use", busy, "Could not listen on " + busy + ": Address already in use"},
        {"localhost is 127.0.0.1", "localhost:" + std::to_string(taken.Port()),
         "Could not listen on " + busy + ": Address already in use"},
        // TEST-NET-1: on no machine's interfaces; binding sends nothing.
        {"an address not on this machine", "192.0.2.1:2323",
         "Could not listen on 192.0.2.1:2323: Cannot assign requested address"},
    };
    // Exit code 3 marks a listener that could not open; 1 marks installation failures and 2 marks
    // usage errors.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished server = RunProgram("zodavizi", {"--headless", "-a", demo.RootArgument(), "--listen", c.listen});
        EXPECT_EQ(server.code, 3) << server.err;
        EXPECT_TRUE(Holds(server.err, "Unable to activate the server\n")) << server.err;
        EXPECT_TRUE(Holds(server.err, c.line + "\n")) << server.err;
    }
    // A host name other than localhost is refused as a usage error with exit code 2, rather than
    // failing at the listener with 3.
    const Finished bad = RunProgram("zodavizi", {"--headless", "-a", demo.RootArgument(), "--listen", "example.org:2323"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_TRUE(Holds(bad.err, "--listen needs ADDR or ADDR:PORT")) << bad.err;
}

// One line when the listener opens (address, port and the certificate's
// fingerprint, to compare with what a client is shown) and one when it closes.
TEST(FirstHour, TheServerSaysWhereItListensAndWhenItStops)
{
    DemoInstallation demo;
    // The server listens on localhost so the log line can be checked for the numeric 127.0.0.1.
    const std::uint16_t port = FreePort();
    ServerProcess server(BuiltProgram("zodavizi"),
                         {"--headless", "-a", demo.RootArgument(), "--listen", "localhost:" + std::to_string(port)});
    const std::string where = "127.0.0.1:" + std::to_string(port);
    // Waits until the start of the line is printed; ASSERT stops the test there, so the later
    // checks never read a log the server has not written yet.
    ASSERT_TRUE(server.WaitForOutput("Listening on " + where + ", certificate SHA-256 fingerprint ")) << server.Stderr();
    // The fingerprint is computed separately from the certificate file in the data folder, so the
    // log must name the certificate that is actually in use.
    const std::string fingerprint = CertificateFingerprintOf(demo.DataFolder() / "cert.pem");
    // A fixed length rules out an empty or malformed result from the file before it is compared
    // with the log.
    ASSERT_EQ(fingerprint.size(), 95u);
    EXPECT_TRUE(Holds(server.Stdout(), "Listening on " + where + ", certificate SHA-256 fingerprint " + fingerprint + "\n"))
        << server.Stdout();
    // Once the line has appeared, the port must already accept connections.
    EXPECT_TRUE(PortAccepts(port));
    // SIGTERM is the orderly stop: the server must exit with 0, and only then is its output
    // searched for the closing line.
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitExit(5s), std::optional<int>(0));
    EXPECT_TRUE(Holds(server.Stdout(), "Stopped listening on " + where + "\n")) << server.Stdout();
}

// A client that speaks plain text where the TLS handshake belongs is logged
// with the reason in words and its address, not the error class alone.
TEST(FirstHour, AFailedTlsHandshakeIsLoggedWithThePeerAndTheReason)
{
    DemoInstallation demo;
    const std::uint16_t port = FreePort();
    // The raw client goes through the opening exchange by hand: "Login" is answered with "241",
    // and then the server takes an identification line followed by the TLS handshake.
    auto server = RunHeadlessServer(demo.RootArgument(), port);
    RawClient client(port);
    client.Write("Login\r\n");
    ASSERT_EQ(client.ReadLine(), std::optional<std::string>("241"));
    // The first line serves as the identification. The second arrives where the handshake's first
    // record belongs, so the handshake fails and the server drops the connection.
    client.Write("plain client 1.0\r\nnot a TLS record at all\r\n");
    EXPECT_TRUE(client.ServerClosed());
    // The log line ends with the peer part, so waiting for it means the whole line is written
    // before the log is searched.
    ASSERT_TRUE(server->WaitForOutput(" (peer 127.0.0.1)\n")) << server->Stdout();
    const std::string log = server->Stdout();
    const std::string head = "**** EIdOSSLUnderlyingCryptoError: TLS handshake failed: ";
    const auto at = log.find(head);
    ASSERT_NE(at, std::string::npos) << log;
    // Takes the text from just after the head to the end of that line. For example, with a head
    // starting at 10, 55 characters long, and a newline at 100, this is substr(65, 35). With no
    // newline the length wraps to a huge value and substr stops at the end of the log.
    const std::string reason = log.substr(at + head.size(), log.find('\n', at) - at - head.size());
    // The reason in words first ("wrong version number"), the code after it.
    EXPECT_FALSE(reason.starts_with("error:")) << reason;
    EXPECT_TRUE(Holds(reason, " (error:")) << reason;
}

// A copy without its drive map, or whose scheduler folders do not resolve,
// says so at start instead of answering every file command "-1".
TEST(FirstHour, AMissingDriveMapOrSchedulerFolderIsNamedAtStart)
{
    // Each case breaks one part of a fresh copy before the start; the server must log a line
    // starting with "**** " and keep running.
    struct Case {
        const char* name;
        void (*damage)(const DemoInstallation&);
        std::string line;
    };
    // The expected message quotes the settings value by its number together with its Windows path,
    // so both can be found in the scheduler's settings.
    const Case cases[] = {
        {"no dosdevices/", [](const DemoInstallation& demo) { std::filesystem::remove_all(demo.Prefix() / "dosdevices"); },
         "**** No drive map: neither "},
        {"no playlist folder",
         [](const DemoInstallation& demo) { std::filesystem::remove_all(demo.PlaylistFolder()); },
         "**** The scheduler's playlist folder (value 34) C:\\Cadmora\\Playlists\\ names no folder: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoInstallation demo;
        c.damage(demo);
        const std::uint16_t port = FreePort();
        auto server = StartHeadlessServer(demo.RootArgument(), port);
        EXPECT_TRUE(server->WaitForOutput(c.line)) << server->Stdout() << server->Stderr();
        // Running() shows that these faults are reported but do not stop the server.
        EXPECT_TRUE(server->Running());
    }
    // An intact copy is the counter case: after "Listening on " no "**** " line may follow within
    // 300 ms, so the lines above come from the damage and not from every start.
    DemoInstallation intact;
    auto server = RunHeadlessServer(intact.RootArgument(), FreePort());
    ASSERT_TRUE(server->WaitForOutput("Listening on "));
    EXPECT_FALSE(server->WaitForOutput("**** ", 300ms)) << server->Stdout();
}

TEST(FirstHour, ASecondStartSaysWhichCopyServesTheInstallation)
{
    // The first copy stays up for the whole test; a second start on the same root must end with 1
    // and name the first copy's process id.
    DemoInstallation demo;
    auto first = RunHeadlessServer(demo.RootArgument(), FreePort());
    const Finished second = RunProgram("zodavizi", {"--headless", "-a", demo.RootArgument()});
    EXPECT_EQ(second.code, 1);
    EXPECT_TRUE(Holds(second.err, "Another copy (process " + std::to_string(first->Pid()) + ") serves "
                                      + demo.RootArgument() + "; it was asked to come forward.\n"))
        << second.err;
}

TEST(FirstHour, EveryProgramTellsItsVersion)
{
    for (const char* program : {"zodavizi", "vtclient", "zodavizi-account", "zdlibrary"}) {
        SCOPED_TRACE(program);
        const Finished run = RunProgram(program, {"--version"});
        EXPECT_EQ(run.code, 0);
        // ZODAVIZI_VERSION must be a string literal for the adjacent literals to join; EXPECT_EQ
        // on the whole of stdout allows nothing else to be printed.
        EXPECT_EQ(run.out, std::string(program) + " " ZODAVIZI_VERSION "\n");
    }
}

// A usage error names what is missing in one line and a pointer to --help,
// instead of the whole help.
TEST(FirstHour, UsageErrorsNameWhatIsMissing)
{
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string line;
    };
    // The cases cover a missing option, an option without its value, a value that is not allowed
    // and an unknown option; exit code 2 marks a usage error in all four programs.
    const Case cases[] = {
        {"zodavizi-account", {"-a", "/tmp"}, "zodavizi-account: missing --user LOGIN\n"},
        {"zodavizi-account", {"--user", "x", "--password"}, "zodavizi-account: --password needs a value\n"},
        {"zodavizi-account", {"--user", "x", "--password", "y", "--upnp", "maybe"}, "zodavizi-account: --upnp takes on or off, not maybe\n"},
        {"zdlibrary", {"/tmp"}, "zdlibrary: missing --data DATAFOLDER\n"},
        {"zdlibrary", {"--data", "/tmp"}, "zdlibrary: missing a FOLDER to read\n"},
        {"vtclient", {"--password", "x", "settings"}, "vtclient: missing --user U (the account's login)\n"},
        {"vtclient", {"--user", "x", "--port"}, "vtclient: --port needs a value\n"},
        {"vtclient", {"--user", "x", "--password", "y", "preview", "C:\\a.mp3"}, "vtclient: preview: missing -o FILE (where the MP3 goes)\n"},
        {"zodavizi", {"--frobnicate"}, "zodavizi: unknown option --frobnicate\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // ZODAVIZI_PASSWORD is set empty so a password in the test's own environment cannot fill
        // in for a missing one; this list replaces RunProgram's default.
        const Finished run = RunProgram(c.program, c.args, {"ZODAVIZI_PASSWORD="});
        EXPECT_EQ(run.code, 2);
        // starts_with makes the message the very first thing on stderr.
        EXPECT_TRUE(run.err.starts_with(c.line)) << run.err;
        // Fewer than four newlines leaves room for the message and a pointer to --help, but not
        // for the whole help text.
        EXPECT_LT(std::count(run.err.begin(), run.err.end(), '\n'), 4) << run.err;
    }
}

// The tools check their installation as the server does, in the same words.
TEST(FirstHour, ToolsCheckTheInstallationAsTheServerDoes)
{
    // The tools print the server's reason lines after their own name, indented by two spaces and
    // without a closing line; EXPECT_EQ pins the whole of stderr.
    const Finished account = RunProgram("zodavizi-account", {"-a", "/does/not/exist", "--user", "anna", "--password", "pw"});
    EXPECT_EQ(account.code, 1);
    EXPECT_EQ(account.err, std::string("zodavizi-account: ") + kInstallationText
                               + "\n  Installation root tried: /does/not/exist/\n  That folder does not exist.\n");

    DemoInstallation demo;
    const std::string prefix = demo.Prefix().string() + "/";
    // The account tool recognises the Wine prefix too and suggests the same root to pass.
    const Finished prefixed = RunProgram("zodavizi-account", {"-a", prefix, "--user", "anna", "--password", "pw"});
    EXPECT_EQ(prefixed.code, 1);
    EXPECT_TRUE(Holds(prefixed.err, "is a Wine prefix: pass the scheduler's folder instead: -a " + demo.RootArgument()))
        << prefixed.err;

    // zdlibrary is given a data folder rather than a root, and a path that does not exist is named
    // as such.
    const Finished library = RunProgram("zdlibrary", {"--data", "/does/not/exist/Data", demo.MusicFolder().string()});
    EXPECT_EQ(library.code, 1);
    EXPECT_TRUE(Holds(library.err, "zdlibrary: the data folder /does/not/exist/Data does not exist\n")) << library.err;
    // Music/Rock/ is no installation's data folder: Music/ holds no Data/.
    const Finished noSettings =
        RunProgram("zdlibrary", {"--data", (demo.MusicFolder() / "Rock").string(), demo.MusicFolder().string()});
    EXPECT_EQ(noSettings.code, 1);
    EXPECT_TRUE(Holds(noSettings.err, "is not the data folder of an installation")) << noSettings.err;
    EXPECT_TRUE(Holds(noSettings.err, kInstallationText)) << noSettings.err;
    // Music/ is beside Data/, not it: nothing is written there.
    const Finished beside = RunProgram("zdlibrary", {"--data", demo.MusicFolder().string(), demo.MusicFolder().string()});
    EXPECT_EQ(beside.code, 1);
    EXPECT_TRUE(Holds(beside.err, "is not the data folder of an installation")) << beside.err;
}

TEST(FirstHour, AccountToolRefusesARestrictionTheServerWouldNeverMatch)
{
    DemoInstallation demo;
    const Finished refused = RunProgram("zodavizi-account", {"-a", demo.RootArgument(), "--user", "anna", "--password", "pw",
                                                      "--restrict-ip", "127.0.0.0/8"});
    EXPECT_EQ(refused.code, 2);
    EXPECT_TRUE(Holds(refused.err, "--restrict-ip 127.0.0.0/8 would never match")) << refused.err;
    EXPECT_TRUE(Holds(refused.err, "(127.0.0.*, 127.*)")) << refused.err;
    const Finished stored = RunProgram("zodavizi-account", {"-a", demo.RootArgument(), "--user", "anna", "--password", "pw",
                                                     "--restrict-ip", "127.0.0.*"});
    // The wildcard form is accepted and stored with exit code 0.
    EXPECT_EQ(stored.code, 0) << stored.err;
    // The stored pattern lets the account in from 127.0.0.1.
    const std::uint16_t port = FreePort();
    // The server starts only after the account is stored, because the account tool refuses while a
    // server serves the installation.
    auto server = RunHeadlessServer(demo.RootArgument(), port);
    const Finished login = RunProgram("vtclient", {"--port", std::to_string(port), "--user", "anna", "--password", "pw"});
    // With no command after the login, vtclient prints only the login reply; "OK" shows that the
    // stored pattern admits 127.0.0.1.
    EXPECT_EQ(login.out, "OK\n");
}

// zdlibrary names every file it leaves out, with the reason, and fails
// when nothing went in.
TEST(FirstHour, LibraryBuilderNamesSkippedFilesAndFailsWhenNothingWasRead)
{
    DemoInstallation demo;
    const auto noise = demo.MusicFolder() / "Noise";
    std::filesystem::create_directories(noise);
    {
        // The block closes the stream so the file is complete before zdlibrary reads it.
        std::ofstream file(noise / "random.mp3", std::ios::binary);
        // A fixed seed writes the same 8 KiB on every run.
        std::mt19937 random(7);
        for (int i = 0; i < 8192; ++i)
            file.put(static_cast<char>(random() & 0x7F)); // never an MPEG frame sync
    }
    const Finished nothing = RunProgram("zdlibrary", {"--data", demo.DataFolder().string(), noise.string()});
    EXPECT_EQ(nothing.code, 1);
    // The summary and the reason for each file go to stdout and the failure itself to stderr; exit
    // code 1 follows when no file went in.
    EXPECT_TRUE(Holds(nothing.out, "0 files in 0 categories, 1 skipped\n")) << nothing.out;
    EXPECT_TRUE(Holds(nothing.out, "  skipped " + (noise / "random.mp3").string()
                                       + ": no audio found: its length cannot be read\n"))
        << nothing.out;
    EXPECT_TRUE(Holds(nothing.err, "no audio file was read")) << nothing.err;
    // The failed run must leave no Noise.dat in the data folder.
    EXPECT_FALSE(std::filesystem::exists(demo.DataFolder() / "Noise.dat"));

    const Finished some = RunProgram("zdlibrary", {"--data", demo.DataFolder().string(), (demo.MusicFolder() / "Jazz").string()});
    EXPECT_EQ(some.code, 0) << some.err;
    // The demo's Jazz folder gives three files in one category; the singular "category" is part of
    // the expected text.
    EXPECT_TRUE(Holds(some.out, "3 files in 1 category, 0 skipped\n")) << some.out;
}

// --explain labels what the replies mean; raw replies stay the default.
TEST(FirstHour, VtclientExplainsRepliesForPeople)
{
    DemoInstallation demo;
    const std::uint16_t port = FreePort();
    auto server = RunHeadlessServer(demo.RootArgument(), port);
    const std::vector<std::string> login{"--port", std::to_string(port), "--user", "demo"};
    // Every run shares the port and login and appends its own password and commands.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = login;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // A wrong password ends vtclient with exit code 1. --explain adds the meaning after the raw
    // reply, which is all that the run without it prints.
    const Finished wrong = RunProgram("vtclient", with({"--password", "nope", "--explain"}));
    EXPECT_EQ(wrong.code, 1);
    EXPECT_EQ(wrong.out, "Fail: wrong name or password\n");
    const Finished raw = RunProgram("vtclient", with({"--password", "nope"}));
    EXPECT_EQ(raw.out, "Fail\n");

    // One login runs several commands in turn on a file that does not exist; each explained reply
    // is checked for its raw value followed by its meaning.
    const Finished explained = RunProgram(
        "vtclient", with({"--password", "demo", "--explain", "exists", "C:\\Cadmora\\nothing.mp3", "file-check",
                          "C:\\Cadmora\\nothing.mp3", "scheduled", "add", "2026-12-13 10:00:00", "C:\\Cadmora\\nothing.mp3"}));
    EXPECT_EQ(explained.code, 0) << explained.err;
    EXPECT_TRUE(Holds(explained.out, "OK: logged in\n")) << explained.out;
    EXPECT_TRUE(Holds(explained.out, "0: no such file")) << explained.out;
    EXPECT_TRUE(Holds(explained.out, "C:\\Cadmora\\nothing.mp3: 0,0,0,0: no such file")) << explained.out;
    // The add command is echoed with what was sent, so only the start of that line is checked.
    EXPECT_TRUE(Holds(explained.out, "sent: add 2026-12-13 10:00:00 (")) << explained.out;
}

// Without a password on the command line, in a file or in the environment,
// vtclient asks for it on a terminal (here a pseudo-terminal made by
// script(1)), and only there.
TEST(FirstHour, VtclientAsksForThePasswordOnATerminal)
{
    DemoInstallation demo;
    const std::uint16_t port = FreePort();
    auto server = RunHeadlessServer(demo.RootArgument(), port);
    // The command runs under script(1): -q keeps script's own messages out, -e passes on
    // vtclient's exit status, -c names the command, and /dev/null discards the typescript.
    const std::string client = BuiltProgram("vtclient") + " --port " + std::to_string(port) + " --user demo";
    // printf feeds the password through the pseudo-terminal, and the empty ZODAVIZI_PASSWORD keeps
    // the environment from supplying one.
    const std::string command = "printf 'demo\\n' | ZODAVIZI_PASSWORD= script -qec '" + client + "' /dev/null";
    std::string output;
    {
        // With pclose as the deleter, the shell is waited for when the block ends; fread is called
        // until it returns 0 at the end of the output.
        const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
        ASSERT_TRUE(pipe);
        char buffer[256];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get()))
            output.append(buffer, got);
    }
    EXPECT_TRUE(Holds(output, "Password for demo: ")) << output;
    EXPECT_TRUE(Holds(output, "OK")) << output;
    // The same login without a terminal must not prompt: vtclient ends with exit code 2 and a
    // usage message.
    const Finished noTerminal = RunProgram("vtclient", {"--port", std::to_string(port), "--user", "demo"}, {"ZODAVIZI_PASSWORD="});
    EXPECT_EQ(noTerminal.code, 2);
    EXPECT_TRUE(noTerminal.err.starts_with("vtclient: missing the password")) << noTerminal.err;
}

// A refused preview writes no file (and leaves an existing one as it was).
TEST(FirstHour, ARefusedPreviewLeavesNoOutputFile)
{
    DemoInstallation demo;
    const std::uint16_t port = FreePort();
    auto server = RunHeadlessServer(demo.RootArgument(), port);
    // Both cases share one output path, so the second case also shows that the first did not
    // create the file.
    const auto output = demo.Prefix() / "preview.mp3";
    struct Case {
        const char* name;
        std::string password;
        std::string status;
    };
    const Case cases[] = {{"wrong password", "nope", "HTTP/1.1 403"}, {"missing file", "demo", "HTTP/1.1 404"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished run = RunProgram("vtclient", {"--port", std::to_string(port), "--user", "demo", "--password", c.password,
                                              "preview", "C:\\Cadmora\\Music\\none.mp3", "-o", output.string()});
        EXPECT_EQ(run.code, 1);
        // The HTTP status line comes first on stdout: 403 for the wrong password and 404 for the
        // missing file.
        EXPECT_TRUE(run.out.starts_with(c.status)) << run.out;
        EXPECT_TRUE(Holds(run.out, output.string() + " not written")) << run.out;
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

} // namespace
} // namespace zd::e2e
