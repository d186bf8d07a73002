// Crafted files against the real program: a WAV of millions of empty chunks
// is answered at once by "FileCheck=", and SIGTERM does not wait for a
// list of such files.

#include "DemoInstallation.hpp"
#include "RawClient.hpp"
#include "ServerProcess.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace zd::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void PutLE32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

// "RIFF", "WAVE", `empty` chunks of no bytes, then "fmt " (16-bit stereo
// at 44100 Hz) and `seconds` of silence.
void WriteWav(const fs::path& path, std::size_t empty, std::uint32_t seconds)
{
    const std::uint32_t data = 176400 * seconds;
    std::string file = "RIFF";
    PutLE32(file, static_cast<std::uint32_t>(4 + empty * 8 + 24 + 8 + data));
    file += "WAVE";
    file.reserve(empty * 8 + 64 + data);
    for (std::size_t i = 0; i < empty; ++i) {
        file += "JUNK";
        PutLE32(file, 0);
    }
    file += "fmt ";
    PutLE32(file, 16);
    PutLE32(file, 0x00020001); // PCM, 2 channels
    PutLE32(file, 44100);
    PutLE32(file, 176400);
    PutLE32(file, 0x00100004); // 4 bytes per frame, 16 bits
    file += "data";
    PutLE32(file, data);
    file.append(data, '\0');
    std::ofstream(path, std::ios::binary) << file;
}

class CraftedFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path folder = demo_.CadmoraFolder() / "Audio";
        fs::create_directories(folder);
        WriteWav(folder / "crafted.wav", 8'388'000, 1); // 64 MiB of chunk headers
        WriteWav(folder / "plain.wav", 10, 2);
        port_ = FreePort();
        server_ = RunHeadlessServer(demo_.RootArgument(), port_);
    }

    std::unique_ptr<RawClient> LoggedIn()
    {
        auto client = std::make_unique<RawClient>(port_);
        EXPECT_EQ(client->Login("demo", "demo"), "OK");
        return client;
    }

    static void SendFileCheck(RawClient& client, const std::string& list)
    {
        client.WriteLine("FileCheck=" + std::to_string(list.size()));
        client.WriteLine(list);
    }

    DemoInstallation demo_;
    std::uint16_t port_ = 0;
    std::unique_ptr<ServerProcess> server_;
};

const std::string kCrafted = "C:\\Cadmora\\Audio\\crafted.wav";
const std::string kPlain = "C:\\Cadmora\\Audio\\plain.wav";

// The walk ends after a bounded number of chunks: the crafted file gets its
// line (no length: its format lies beyond the walk) while a client could
// still be waiting for it, and the session goes on; a WAV with a few
// chunks before its format keeps its length.
TEST_F(CraftedFiles, FileCheckOfMillionsOfChunksAnswers)
{
    auto client = LoggedIn();
    SendFileCheck(*client, kPlain + "," + kCrafted + ",");
    EXPECT_EQ(client->ReadLine(), "2000,,,-1");
    const auto crafted = client->ReadLine(10s);
    ASSERT_TRUE(crafted.has_value()) << "no answer for the crafted file within 10 s";
    EXPECT_EQ(*crafted, ",,,-1");
    client->WriteLine("Exists=" + kCrafted);
    EXPECT_EQ(client->ReadLine(), "1");
}

// SIGTERM while "FileCheck=" walks a list of crafted files: the server
// ends without answering the rest of the list.
TEST_F(CraftedFiles, ShutdownDoesNotWaitForTheReaders)
{
    auto client = LoggedIn();
    std::string list;
    for (int i = 0; i < 200; ++i)
        list += kCrafted + ",";
    SendFileCheck(*client, list);
    ASSERT_TRUE(client->ReadLine(10s).has_value()) << "the first file is answered";
    server_->Signal(SIGTERM);
    EXPECT_EQ(server_->WaitExit(10s), 0);
}

} // namespace
} // namespace zd::e2e
