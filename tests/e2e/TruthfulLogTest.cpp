// The activity log and the connected-users list stay truthful under attack:
// floods of failures are summed up, client texts are cut to their field,
// every way a session ends removes its entry, and upload names with control
// characters are refused. The real program, on loopback.

#include "DemoInstallation.hpp"
#include "PreviewClient.hpp"
#include "RawClient.hpp"
#include "ServerProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace zd::e2e {
namespace {

using namespace std::chrono_literals;

// Counts overlapping matches, because each search resumes one byte past the last hit: "aa" in
// "aaa" counts 2.
std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The whole file as raw bytes. A file that cannot be opened reads as an empty string, which never
// equals UsersFileOf({}) (that is at least the two BOM bytes), so a missing users file never
// counts as an empty list.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The connected-users file as the server writes it: UTF-16LE with a BOM,
// one entry a line.
std::string UsersFileOf(const std::vector<std::string>& entries)
{
    // Each byte is followed by a zero byte, which encodes UTF-16LE correctly only for ASCII
    // entries. For example, {"demo - "} gives the BOM plus 9 characters times 2 bytes, 20 bytes in
    // all.
    std::string file = "\xFF\xFE";
    for (const std::string& entry : entries) {
        for (const char c : entry + "\r\n") {
            file += c;
            file += '\0';
        }
    }
    return file;
}

class TruthfulLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own server on its own port, so the log counts below start from an
        // empty standard output.
        port = FreePort();
        server = RunHeadlessServer(demo.RootArgument(), port);
    }
    // Polls every 10 ms for up to 10 s until the file matches byte for byte, so both the order of
    // entries and the line endings matter.
    bool UsersFileBecomes(const std::vector<std::string>& entries)
    {
        const std::string wanted = UsersFileOf(entries);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (ReadFile(demo.ConnectedUsersFile()) != wanted) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a void function. A failed
    // login is recorded, but the client is still returned.
    std::unique_ptr<RawClient> LoggedIn(const std::string& from = "")
    {
        auto client = std::make_unique<RawClient>(port, from);
        EXPECT_EQ(client->Login("demo", "demo"), "OK");
        return client;
    }
    DemoInstallation demo;
    std::uint16_t port = 0;
    std::unique_ptr<ServerProcess> server;
};

// The exact line counted in the flood test: full lines plus summaries must account for every
// failure.
constexpr const char* kHandshakeLine = "**** EIdOSSLUnderlyingCryptoError: TLS handshake failed";

// A TLS handshake that fails: the plain start of the login, then bytes that
// are no TLS record.
void FailHandshake(std::uint16_t port, const std::string& from)
{
    // After "241" the identification line is sent as plain text, so the next bytes the server
    // reads belong to its TLS handshake.
    RawClient client(port, from);
    client.WriteLine("Login");
    ASSERT_EQ(client.ReadLine(), "241");
    client.WriteLine("handshake breaker");
    // The length 24 is given explicitly (5 header bytes plus 19 bytes of text) because the
    // embedded zero byte would end a string built from a plain char pointer.
    client.Write(std::string("\x16\x03\x01\x00\x04garbage-not-a-hello", 24));
    EXPECT_TRUE(client.ServerClosed());
}

TEST_F(TruthfulLog, FailuresFromOneAddressAreLoggedAFewTimesThenSummedUpOnceAMinute)
{
    // Expected tally: 20 failures from .2 give 5 full lines and a summary of 15. The 7 failed
    // logins from .3 give 5 full lines and a summary of 2. The single failure from .4 gives 1 full
    // line and no summary. That makes 6 handshake lines and 2 summaries.
    for (int i = 0; i < 20; ++i)
        FailHandshake(port, "127.0.0.2");
    // Failed logins from one address, throttled after the 5th.
    for (int i = 0; i < 7; ++i) {
        RawClient client(port, "127.0.0.3");
        ASSERT_EQ(client.Login("demo", "wrong"), "Fail");
    }
    // Another address is not held back by the first's flood.
    FailHandshake(port, "127.0.0.4");
    ASSERT_TRUE(server->WaitForOutput("Login attempt by user demo failed on IP 127.0.0.3."));
    // A pause so that any line that should have been held back has time to appear before counting.
    std::this_thread::sleep_for(1s);
    std::string log = server->Stdout();
    EXPECT_EQ(Occurrences(log, kHandshakeLine), 6u) << log;
    EXPECT_EQ(Occurrences(log, "Login attempt by user demo failed on IP 127.0.0.3."), 5u) << log;
    EXPECT_EQ(Occurrences(log, " more failed "), 0u) << "no summary before the minute is over";
    // The rest, once the minute since the first failure has passed.
    ASSERT_TRUE(server->WaitForOutput("2 more failed logins from 127.0.0.3", 75s)) << server->Stdout();
    log = server->Stdout();
    EXPECT_EQ(Occurrences(log, "15 more failed TLS handshakes from 127.0.0.2\n"), 1u) << log;
    EXPECT_EQ(Occurrences(log, " more failed "), 2u) << "127.0.0.4 stayed within its lines";
    // The next minute starts afresh: a failure is logged in full again.
    FailHandshake(port, "127.0.0.2");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Occurrences(server->Stdout(), kHandshakeLine) < 7 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(Occurrences(server->Stdout(), kHandshakeLine), 7u);
}

TEST_F(TruthfulLog, ClientTextsAreCutToTheirFieldInLogLines)
{
    const std::string longName(16000, 'n');
    // The 16000-character name is expected cut to 15 characters plus "[...]", while the
    // identification is expected cut to 64.
    const std::string cutName = std::string(15, 'n') + "[...]";
    {
        RawClient client(port, "127.0.0.5");
        EXPECT_EQ(client.Login(longName, "x"), "Fail");
    }
    {
        RawClient client(port, "127.0.0.6");
        EXPECT_EQ(client.Login("demo", "demo", std::string(3000, 'i')), "OK");
    }
    {
        RawClient preview(port);
        preview.Write("GET /C:/x.mp3 HTTP/1.1\r\n" + PreviewClient::Credentials(std::string(60, 'p'), "x") + "\r\n");
        EXPECT_EQ(preview.ReadLine(), "HTTP/1.1 403 Forbidden");
    }
    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"a failed login's user name", "Login attempt by user " + cutName + " failed on IP 127.0.0.5.\n"},
        {"the client's identification",
         "User demo connected on IP 127.0.0.6. " + std::string(64, 'i') + "[...]\n"},
        {"a failed preview's user name",
         "Login attempt by user " + std::string(15, 'p') + "[...] failed on IP 127.0.0.1.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(server->WaitForOutput(c.line)) << server->Stdout();
    }
    std::istringstream lines(server->Stdout());
    // Every line must stay short, even though a 16000-byte name was sent.
    for (std::string line; std::getline(lines, line);)
        EXPECT_LT(line.size(), 200u) << line;
}

// Every way a session ends takes its entry out of the connected-users list
// (and so out of VTUsers.log, which the scheduler reads).
TEST_F(TruthfulLog, EveryWayASessionEndsRemovesItsEntry)
{
    // Waiting for the empty list first also ensures the file exists with its BOM before entries
    // are compared.
    ASSERT_TRUE(UsersFileBecomes({}));
    const struct {
        const char* way;
        void (*end)(RawClient& client);
    } ways[] = {
        {"the client hangs up", [](RawClient&) {}},
        {"a line holding \" HTTP/1.\" (a preview without credentials)",
         [](RawClient& client) {
             client.WriteLine("GET /C:/Cadmora/Music/x.mp3 HTTP/1.1");
             EXPECT_EQ(client.ReadLine(), "HTTP/1.1 401 Unauthorized");
             EXPECT_TRUE(client.ServerClosed());
         }},
        {"a line longer than the longest", [](RawClient& client) {
             client.WriteLine(std::string(20000, 'x'));
             EXPECT_TRUE(client.ServerClosed());
         }},
        {"a preview request with the account's credentials", [](RawClient& client) {
             client.Write("GET /C:/x.mp3 HTTP/1.1\r\n" + PreviewClient::Credentials("demo", "demo") + "\r\n");
             EXPECT_EQ(client.ReadLine(), "HTTP/1.1 404 Not Found");
             EXPECT_TRUE(client.ServerClosed());
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        for (int round = 0; round < 3; ++round) {
            {
                auto client = LoggedIn();
                ASSERT_TRUE(UsersFileBecomes({"demo - "}));
                // The client is destroyed at the close of this block, so for the first way the
                // hang-up is just the socket closing.
                way.end(*client);
            }
            EXPECT_TRUE(UsersFileBecomes({}));
        }
    }
    // A second login elsewhere drops the first and names its address.
    auto first = LoggedIn("127.0.0.7");
    auto second = LoggedIn("127.0.0.8");
    // The second login makes the server close the first session, and only the second entry
    // remains.
    EXPECT_TRUE(first->ServerClosed());
    EXPECT_TRUE(UsersFileBecomes({"demo - "}));
    EXPECT_TRUE(server->WaitForOutput("User demo already connected on IP 127.0.0.7. Disconnecting old connection."));
    second.reset();
    EXPECT_TRUE(UsersFileBecomes({}));
    const std::string log = server->Stdout();
    // Guards against the takeover message being written with an empty address.
    EXPECT_EQ(log.find("already connected on IP ."), std::string::npos) << log;
    EXPECT_EQ(Occurrences(log, "User demo disconnected from IP 127.0.0.1."), 12u) << log;
}

TEST_F(TruthfulLog, UploadNamesWithControlCharactersAreRefusedLikePaths)
{
    auto client = LoggedIn();
    const struct {
        std::string command;
        std::string shown; // the name as the log line shows it
    } cases[] = {
        {"WriteVT=esc\x1b[31mred.wav", "esc?[31mred.wav"},
        {"WriteVT=bell\x07.wav", "bell?.wav"},
        {"WritePL=tab\tin.m3u", "tab?in.m3u"},
        {"WritePL=del\x7f.m3u", "del?.m3u"},
        {"WriteVT=sub/dir.wav", "sub/dir.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        client->WriteLine(c.command);
        // The "5" goes out whether or not the name is accepted. The reply and the later "Nothing"
        // check show the server did not take it as part of the upload.
        client->WriteLine("5");
        EXPECT_EQ(client->ReadLine(), "Invalid file name");
        // Control characters are shown as '?' in the log line, and a name with a slash is refused
        // too but shown unchanged.
        EXPECT_TRUE(server->WaitForOutput(c.shown + " failed.-1/0")) << server->Stdout();
    }
    client->WriteLine("Nothing");
    // The reply echoing an unknown command confirms the session is still reading commands line by
    // line after the refusals.
    EXPECT_EQ(client->ReadLine(), "What> Nothing");
    for (const auto& folder : {demo.CadmoraFolder() / "VoiceTracks", demo.PlaylistFolder()}) {
        // Either folder may be absent in the demo installation, and then there is nothing to
        // check.
        if (!std::filesystem::exists(folder))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find_first_of("\x1b\x07\t\x7f"), std::string::npos) << name;
        }
    }
}

} // namespace
} // namespace zd::e2e
