// The login exchange and the command loop of the real program, run headless
// on copies of the demo installation and spoken to over loopback.

#include "DemoInstallation.hpp"
#include "RawClient.hpp"
#include "ServerProcess.hpp"

#include "lib/openssl/SelfSignedCertificate.hpp"
#include "lib/posix/UniqueFileDescriptor.hpp"

#include <gtest/gtest.h>

#include <memory>

#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>

namespace zd::e2e {
namespace {

using namespace std::chrono_literals;

// Builds an account with an optional address rule; the enabled flag is stored as 1 or 0.
TUser Account(const char* login, const char* password, const char* restrictIp = "", bool enabled = true)
{
    TUser user;
    user.Login = login;
    user.Password = password;
    user.RestrictIP = restrictIp;
    user.Enabled = enabled ? 1 : 0;
    return user;
}

// The accounts are added and the users file removed before the server starts. Members are
// initialised in declaration order, demo before port, so FreePort runs after the installation
// exists.
struct RunningServer {
    explicit RunningServer(const std::vector<TUser>& accounts = {}, bool keepUsersFile = true)
        : port(FreePort())
    {
        for (const TUser& account : accounts)
            demo.AddAccount(account);
        if (!keepUsersFile)
            std::filesystem::remove(demo.ConnectedUsersFile());
        process = RunHeadlessServer(demo.RootArgument(), port);
    }
    DemoInstallation demo;
    std::uint16_t port;
    std::unique_ptr<ServerProcess> process;
};

// Reads the whole file; a file that cannot be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Polls every 10 ms until the file's bytes equal the expected content exactly, and gives up after
// 10 s.
bool WaitForFile(const std::filesystem::path& path, const std::string& content)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ReadFile(path) != content) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class Login : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The address rules cover an exact address, a 127.0.0.* wildcard, another subnet, and "*"
        // for any address.
        server = std::make_unique<RunningServer>(std::vector<TUser>{
            Account("bob", "Secret"),
            Account("off", "pw", "", false),
            Account("exact", "pw", "127.0.0.2"),
            Account("lan", "pw", "127.0.0.*"),
            Account("other", "pw", "127.0.1.*"),
            Account("star", "pw", "*"),
            Account("twice", "pw"),
            Account("again", "pw"),
        });
    }
    static void TearDownTestSuite()
    {
        server.reset();
    }
    static std::uint16_t Port() { return server->port; }
    // Waits for the text to appear in the server's standard output.
    static bool Logged(const std::string& text) { return server->process->WaitForOutput(text); }
    static inline std::unique_ptr<RunningServer> server;
};

TEST_F(Login, RepliesAndLogLinesFollowTheAccessRules)
{
    struct Case {
        const char* user;
        const char* password;
        const char* from;
        const char* reply;
        std::string logLine;
    };
    // "Bob" logs in against the stored "bob", but "secret" fails against "Secret". Login names
    // ignore letter case and passwords do not, and the log keeps the case as typed.
    const Case cases[] = {
        {"demo", "demo", "127.0.0.1", "OK", "User demo connected on IP 127.0.0.1. RawClient 1.0\n"},
        {"Bob", "Secret", "127.0.0.1", "OK", "User Bob connected on IP 127.0.0.1. RawClient 1.0\n"},
        {"bob", "secret", "127.0.0.1", "Fail", "Login attempt by user bob failed on IP 127.0.0.1.\n"},
        {"nobody", "x", "127.0.0.1", "Fail", "Login attempt by user nobody failed on IP 127.0.0.1.\n"},
        {"off", "pw", "127.0.0.1", "Disabled", "Login attempt by user off failed on IP 127.0.0.1.\n"},
        {"exact", "pw", "127.0.0.1", "Bad IP", "Login attempt by user exact failed on IP 127.0.0.1.\n"},
        {"exact", "pw", "127.0.0.2", "OK", "User exact connected on IP 127.0.0.2. RawClient 1.0\n"},
        {"lan", "pw", "127.0.0.77", "OK", "User lan connected on IP 127.0.0.77. RawClient 1.0\n"},
        {"other", "pw", "127.0.0.1", "Bad IP", "Login attempt by user other failed on IP 127.0.0.1.\n"},
        {"star", "pw", "127.0.0.9", "OK", "User star connected on IP 127.0.0.9. RawClient 1.0\n"},
    };
    // Each case uses a fresh connection from its own loopback address. Every reply, success or
    // failure, comes after the switch to TLS.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " from " + c.from);
        RawClient client(Port(), c.from);
        EXPECT_EQ(client.Login(c.user, c.password), c.reply);
        EXPECT_TRUE(client.IsTls());
        EXPECT_TRUE(Logged(c.logLine));
    }
    // No password, sent or stored, reaches the log.
    const std::string log = server->process->Stdout();
    // "ecret" matches both "Secret" and "secret", so neither spelling may appear anywhere in the
    // log.
    EXPECT_EQ(log.find("ecret"), std::string::npos);
}

TEST_F(Login, ControlCharactersOfClientTextsNeverReachTheLog)
{
    {
        RawClient client(Port());
        // ESC, CR and DEL each become '?' in the log, so "x\x1b[2J\ry\x7f" is logged as
        // "x?[2J?y?".
        EXPECT_EQ(client.Login("x\x1b[2J\ry\x7f", "pw"), "Fail");
        EXPECT_TRUE(Logged("Login attempt by user x?[2J?y? failed on IP 127.0.0.1.\n"));
    }
    RawClient client(Port());
    // The literal is split before "9" because "\x7f9" would be read as a single hex escape. The
    // client name is the third argument.
    EXPECT_EQ(client.Login("demo", "demo", "Tool\x1b]0;forged\x07 \x7f""9"), "OK");
    EXPECT_TRUE(Logged("User demo connected on IP 127.0.0.1. Tool?]0;forged? ?9\n"));
}

TEST_F(Login, WithoutLoginEveryOtherLineGetsByeAndTheConnectionCloses)
{
    // Even lower-case "login" gets Bye: before login only the exact "Login" line is accepted.
    for (const char* line : {"login", "Settings", "", "GET-ish line"}) {
        SCOPED_TRACE(line);
        RawClient client(Port());
        client.WriteLine(line);
        EXPECT_EQ(client.ReadLine(), "Bye!");
        EXPECT_TRUE(client.ServerClosed());
    }
}

TEST_F(Login, AnHttpRequestLineGoesToThePreviewBranch)
{
    for (bool loggedIn : {false, true}) {
        SCOPED_TRACE(loggedIn);
        RawClient client(Port());
        if (loggedIn) {
            ASSERT_EQ(client.Login("demo", "demo"), "OK");
        }
        // The request line is recognised regardless of letter case, and the reply is 401 whether
        // or not the client has logged in.
        client.WriteLine("get /x.mp3 http/1.1");
        EXPECT_EQ(client.ReadLine(), "HTTP/1.1 401 Unauthorized");
        EXPECT_TRUE(client.ServerClosed());
    }
}

TEST_F(Login, LoggedInLinesAreTrimmedAndMatchedWithoutLetterCase)
{
    struct Case {
        const char* line;
        const char* reply;  // first reply line
    };
    // Commands are trimmed of surrounding blanks and tabs and matched without letter case. An
    // unknown line is echoed after "What> " cut to 20 characters, so "Hello there, this is long"
    // becomes "Hello there, this is".
    const Case cases[] = {
        {"settings", "Demo FM - Your hits"},
        {"Settings ", "Demo FM - Your hits"},
        {"  GETPLG=missing.plg\t", "-1"},
        {"Exists=C:\\Cadmora\\Playlists\\1210-06.plg", "1"},
        {"EXISTS=C:\\Cadmora\\Playlists\\1210-06.plg ", "1"},
        {"exists=C:\\Cadmora\\Playlists\\none.plg", "0"},
        {"", "What> "},
        {"Hello there, this is long", "What> Hello there, this is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RawClient client(Port());
        ASSERT_EQ(client.Login("demo", "demo"), "OK");
        client.WriteLine(c.line);
        EXPECT_EQ(client.ReadLine(), c.reply);
        // After a What> reply the connection must still serve a normal command.
        if (std::string(c.reply).starts_with("What>")) {
            client.WriteLine("GetPLG=missing.plg");  // still connected and served
            EXPECT_EQ(client.ReadLine(), "-1");
        }
    }
}

TEST_F(Login, QuitEndsTheExchangeAndAFailedLoginMayBeRetriedInsideTls)
{
    RawClient client(Port());
    client.WriteLine("Login");
    ASSERT_EQ(client.ReadLine(), "241");
    client.WriteLine("quit!");
    // "quit!" before the password gets no reply within 300 ms and leaves the connection open for a
    // new login.
    EXPECT_EQ(client.ReadLine(300ms), std::nullopt);  // no reply, still open

    // After a failed login the connection stays inside TLS, so the retry logs in without a second
    // handshake.
    EXPECT_EQ(client.Login("again", "wrong"), "Fail");
    ASSERT_TRUE(client.IsTls());
    EXPECT_EQ(client.Login("again", "pw"), "OK");  // no second handshake
    // A further login on a logged-in connection is refused with its own reply and log line.
    EXPECT_EQ(client.Login("again", "pw"), "Already logged in");
    EXPECT_TRUE(Logged("User again already logged in\n"));
}

TEST_F(Login, SecondLoginOfTheSameUserDropsTheFirstConnection)
{
    RawClient first(Port());
    ASSERT_EQ(first.Login("twice", "pw"), "OK");
    RawClient second(Port(), "127.0.0.2");
    ASSERT_EQ(second.Login("TWICE", "pw"), "OK");
    // The second login, with the name in other case and from another address, closes the first
    // connection.
    EXPECT_TRUE(first.ServerClosed());
    const std::string dropped = "User TWICE already connected on IP 127.0.0.1. Disconnecting old connection.";
    const std::string connected = "User TWICE connected on IP 127.0.0.2.";
    ASSERT_TRUE(Logged(connected));
    const std::string log = server->process->Stdout();
    ASSERT_NE(log.find(dropped), std::string::npos);
    // The line about dropping the old connection is logged before the new connection's line.
    EXPECT_LT(log.find(dropped), log.find(connected));
    second.WriteLine("GetPLG=missing.plg");
    EXPECT_EQ(second.ReadLine(), "-1");
}

TEST_F(Login, ConnectedUsersFileFollowsTheSession)
{
    const auto file = server->demo.ConnectedUsersFile();
    // The expected content is UTF-16 little-endian with its byte-order mark; that mark alone means
    // no session is listed.
    ASSERT_TRUE(WaitForFile(file, "\xFF\xFE"));  // earlier sessions have ended
    {
        RawClient client(Port());
        ASSERT_EQ(client.Login("demo", "demo"), "OK");
        // The length 20 is passed because the literal holds NUL bytes: 2 mark bytes plus the 9
        // characters of "demo - \r\n" at 2 bytes each.
        EXPECT_TRUE(WaitForFile(file, std::string("\xFF\xFE" "d\0e\0m\0o\0 \0-\0 \0\r\0\n\0", 20)));
    }
    EXPECT_TRUE(WaitForFile(file, "\xFF\xFE"));
}

TEST(LoginWithoutUsersFile, NothingCreatesTheConnectedUsersFile)
{
    // With the users file removed before start, a login still succeeds and does not create the
    // file.
    RunningServer server({}, false);
    RawClient client(server.port);
    ASSERT_EQ(client.Login("demo", "demo"), "OK");
    ASSERT_TRUE(server.process->WaitForOutput("User demo connected"));
    EXPECT_FALSE(std::filesystem::exists(server.demo.ConnectedUsersFile()));
}

// Another process holding the connected-users file with a write lock, as the
// scheduler does while a local user edits playlists.
class LockHolder {
public:
    // A forked child opens the file and takes a non-blocking write lock over the whole file. It
    // reports '1' or '0' through the pipe, then waits until it is killed. The lock belongs to the
    // child process, so it lasts exactly as long as the child.
    explicit LockHolder(const std::filesystem::path& file)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            throw std::runtime_error("pipe failed");
        UniqueFileDescriptor readyRead(ends[0]);
        UniqueFileDescriptor readyWrite(ends[1]);
        pid_ = ::fork();
        if (pid_ == 0) {
            // The child closes its copy of the read end; only the parent reads.
            readyRead.Reset();
            const int fd = ::open(file.c_str(), O_RDWR);
            struct flock lock{};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            const char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? '1' : '0';
            (void)!::write(readyWrite.Get(), &ok, 1);
            ::pause();
            ::_exit(0);
        }
        // The child then holds the only write end, so the read returns should
        // the child end without writing.
        readyWrite.Reset();
        // The default '0' makes a read of nothing, when the child ended without writing, count as
        // a failure and throw.
        char ok = '0';
        (void)!::read(readyRead.Get(), &ok, 1);
        readyRead.Reset();
        if (ok != '1')
            throw std::runtime_error("could not lock " + file.string());
    }
    ~LockHolder() { Release(); }
    // Kills and reaps the child, which drops its lock. Setting pid_ to -1 makes a second call,
    // such as the one from the destructor, do nothing.
    void Release()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

TEST(LoginWhileSchedulerEdits, IsRefusedWith001AndTheConnectionStaysOpen)
{
    RunningServer server;
    LockHolder scheduler(server.demo.ConnectedUsersFile());
    RawClient client(server.port);
    client.WriteLine("Login");
    // "001" is the refusal while the file is locked, and the same connection can log in once the
    // lock is gone.
    EXPECT_EQ(client.ReadLine(), "001");
    EXPECT_TRUE(server.process->WaitForOutput("Playlist editing in progress. Login denied\n"));
    scheduler.Release();
    EXPECT_EQ(client.Login("demo", "demo"), "OK");
}

// vtclient as an operator runs it.
struct ToolRun {
    int exitCode;
    std::string output;
};

// Runs the command through the shell with standard error merged into the output and reads until
// end of file. The exit code is -1 when the process did not exit normally.
ToolRun RunCommand(const std::string& commandLine)
{
    const std::string command = commandLine + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char chunk[4096];
    while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
        output.append(chunk, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

ToolRun RunVtclient(const std::string& arguments)
{
    return RunCommand(BuiltProgram("vtclient") + " " + arguments);
}

TEST(Vtclient, LogsInOverTlsAndVerifiesTheCertificateWhenAsked)
{
    RunningServer server;
    const std::string base = "--port " + std::to_string(server.port) + " --user demo ";
    const std::string cert = (server.demo.DataFolder() / "cert.pem").string();
    const std::string otherCert = (server.demo.Prefix() / "other.pem").string();
    MakeSelfSignedCertificate(otherCert, (server.demo.Prefix() / "otherkey.pem").string(), "elsewhere");

    // With --ca pointing at the server's own certificate, verification passes, and the Settings
    // reply follows the OK line.
    ToolRun run = RunVtclient(base + "--password demo --ca " + cert + " Settings");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.output.starts_with("OK\nDemo FM - Your hits\n")) << run.output;

    run = RunVtclient(base + "--password wrong");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.ends_with("Fail\n")) << run.output;
    // Unverified, the certificate's fingerprint is shown: the one openssl gives.
    const ToolRun openssl = RunCommand("openssl x509 -noout -fingerprint -sha256 -in " + cert);
    // The openssl output is a label, '=' and the colon-separated fingerprint with a newline. The
    // text after '=' is searched for with that newline included.
    const auto equals = openssl.output.find('=');
    ASSERT_NE(equals, std::string::npos) << openssl.output;
    EXPECT_NE(run.output.find("SHA-256 fingerprint " + openssl.output.substr(equals + 1)), std::string::npos)
        << run.output;

    // The password from a file or from the environment.
    const std::string passwordFile = (server.demo.Prefix() / "password").string();
    // The password file ends in a newline and still logs in.
    std::ofstream(passwordFile) << "demo\n";
    run = RunVtclient(base + "--password-file " + passwordFile + " --ca " + cert + " GetPLG=missing.plg");
    EXPECT_EQ(run.output, "OK\n-1\n");
    // With neither --password nor --password-file, the password is taken from ZODAVIZI_PASSWORD.
    run = RunCommand("ZODAVIZI_PASSWORD=demo " + BuiltProgram("vtclient") + " " + base + "--ca " + cert);
    EXPECT_EQ(run.output, "OK\n");

    run = RunVtclient(base + "--password demo --ca " + cert + " GetPLG=missing.plg");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "OK\n-1\n");

    // A certificate of another key, made for "elsewhere", fails verification, so vtclient exits
    // non-zero before any OK.
    run = RunVtclient(base + "--password demo --ca " + otherCert);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.output.find("OK"), std::string::npos);
}

} // namespace
} // namespace zd::e2e
