#include "lib/ffmpeg/AudioDecoder.hpp"

#include "../support/AudioTools.hpp"
#include "../support/TempFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace zd {
namespace {

// A 16-bit mono WAV of the given samples at 8000 Hz.
std::string Wav(const std::vector<std::int16_t>& samples)
{
    const auto le = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    std::string wav = "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4)
                      + le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(data, 4);
    for (const std::int16_t s : samples)
        wav += le(static_cast<std::uint16_t>(s), 2);
    return wav;
}

UniqueFileDescriptor Open(const std::string& path)
{
    return UniqueFileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

std::size_t DecodedSamples(AudioDecoder& decoder)
{
    std::size_t count = 0;
    for (auto block = decoder.Next(); !block.empty(); block = decoder.Next())
        count += block.size();
    return count;
}

// The decoder reads the descriptor it is given, whatever the name says,
// and can be positioned in it.
TEST(AudioDecoder, DecodesTheOpenDescriptor)
{
    testsupport::TempFolder folder;
    std::ofstream(folder.File("tone.wav"), std::ios::binary) << Wav(std::vector<std::int16_t>(8000, 1000));
    AudioDecoder decoder(Open(folder.File("tone.wav")), folder.File("elsewhere/tone.wav"));
    EXPECT_EQ(decoder.SampleRate(), 8000);
    EXPECT_TRUE(decoder.Seekable());
    EXPECT_EQ(DecodedSamples(decoder), 8000u * decoder.Channels());
    decoder.SeekToFrame(6000);
    EXPECT_EQ(DecodedSamples(decoder), 2000u * decoder.Channels());
}

// A stream list names other files: the decoder opens none of them, so a
// file (here one named like an MP3, as a link or an upload may be) can
// never lead the decoder to another file or address.
TEST(AudioDecoder, FollowsNoFileAContainerNames)
{
    if (!testsupport::HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    testsupport::TempFolder folder;
    ASSERT_TRUE(testsupport::MakeTone(folder.File("segment.mp3"), 1.0, "-c:a libmp3lame"));
    std::ofstream(folder.File("list.mp3"), std::ios::binary)
        << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.0,\n"
        << folder.File("segment.mp3") << "\n#EXT-X-ENDLIST\n";
    std::size_t decoded = 0;
    try {
        AudioDecoder decoder(Open(folder.File("list.mp3")), folder.File("list.mp3"));
        decoded = DecodedSamples(decoder);
    } catch (const FfmpegError&) {
    }
    EXPECT_EQ(decoded, 0u) << "the named segment was read";
}

} // namespace
} // namespace zd
