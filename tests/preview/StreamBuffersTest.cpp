// The two buffers of a preview stream: the PCM pipe between the decoder's
// thread and the encoder's, and the paged MP3 buffer between the encoder
// and the sender.

#include <gtest/gtest.h>

#include "preview/PcmPipe.hpp"
#include "preview/PreviewBuffer.hpp"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace zd {
namespace {

using namespace std::chrono_literals;

std::vector<std::byte> Counting(std::size_t size, std::size_t from)
{
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::byte>((from + i) * 7 % 251);
    return bytes;
}

// Blocks written around the end of the ring come out in order, in runs of
// whole frames that never cross the ring's end; a block that does not fit
// is refused whole; a Clear forgets the run the reader holds.
TEST(PcmPipe, RingKeepsOrderAndBounds)
{
    PcmPipe pipe;
    pipe.Reset(1001, 4); // rounded up to 1004: whole frames
    EXPECT_EQ(pipe.Capacity(), 1004u);
    std::vector<std::byte> read;
    std::size_t written = 0;
    for (int round = 0; round < 50; ++round) {
        const auto block = Counting(4 * static_cast<std::size_t>(37 + round % 5 * 29), written);
        ASSERT_TRUE(pipe.Write(block)) << round;
        written += block.size();
        while (pipe.Queued() > 300) {
            const auto run = pipe.Acquire(512);
            ASSERT_FALSE(run.empty());
            EXPECT_EQ(run.size() % 4, 0u);
            read.insert(read.end(), run.begin(), run.end());
            pipe.Release();
        }
    }
    for (auto run = pipe.Acquire(4096); !run.empty(); run = pipe.Acquire(4096)) {
        read.insert(read.end(), run.begin(), run.end());
        pipe.Release();
    }
    EXPECT_EQ(read, Counting(written, 0));

    const auto fill = Counting(1000, 0);
    ASSERT_TRUE(pipe.Write(fill));
    EXPECT_FALSE(pipe.Write(Counting(8, 0))) << "no room for the whole block";
    EXPECT_EQ(pipe.Queued(), 1000u);
    const auto held = pipe.Acquire(100);
    EXPECT_GT(held.size(), 0u);
    EXPECT_LE(held.size(), 100u);
    pipe.Clear();
    pipe.Release();
    EXPECT_EQ(pipe.Queued(), 0u) << "the release after a clear frees nothing twice";
    ASSERT_TRUE(pipe.Write(Counting(8, 0)));
    EXPECT_EQ(pipe.Acquire(64).size(), 8u);
}

// A writer and a reader on two threads: every byte arrives once, in order.
TEST(PcmPipe, WriterAndReaderThreads)
{
    PcmPipe pipe;
    pipe.Reset(9216 + 4096, 4);
    constexpr std::size_t kTotal = 4 << 20;
    std::thread writer([&] {
        std::size_t done = 0;
        while (done < kTotal) {
            const auto block = Counting(std::min<std::size_t>(9216, kTotal - done), done);
            pipe.WaitUntil(PcmPipe::Clock::now() + 1s, [&] { return pipe.Capacity() - pipe.Queued() >= block.size(); });
            if (pipe.Write(block))
                done += block.size();
        }
    });
    std::vector<std::byte> read;
    read.reserve(kTotal);
    while (read.size() < kTotal) {
        pipe.WaitUntil(PcmPipe::Clock::now() + 1s, [&] { return pipe.Queued() > 0; });
        const auto run = pipe.Acquire(4608);
        read.insert(read.end(), run.begin(), run.end());
        pipe.Release();
    }
    writer.join();
    EXPECT_TRUE(read == Counting(kTotal, 0));
}

// Whatever length a stream announces, the MP3 held stays within the named
// bound while the sender keeps up: pages are freed once sent, the bytes of
// a page never move while it is held, and every byte goes out once.
TEST(PreviewBuffer, PagesAreFreedOnceSent)
{
    PreviewBuffer buffer(std::size_t{16} << 30); // a 2,000,000,000 ms "Duration" at 64k
    constexpr std::size_t kTotal = 8 << 20;
    std::atomic<std::size_t> mostHeld{0};
    std::thread encoder([&] {
        std::size_t done = 0;
        while (done < kTotal) {
            const auto block = Counting(std::min<std::size_t>(1045, kTotal - done), done);
            ASSERT_TRUE(buffer.Append(std::span(reinterpret_cast<const std::uint8_t*>(block.data()), block.size())));
            done += block.size();
            mostHeld = std::max(mostHeld.load(), buffer.HeldBytes());
        }
    });
    std::vector<std::byte> sent;
    sent.reserve(kTotal);
    const std::byte* firstPage = nullptr;
    while (sent.size() < kTotal) {
        buffer.WaitBeyond(sent.size(), 1s);
        const std::size_t end = buffer.WritePosition();
        while (sent.size() < end) {
            const auto piece = buffer.Bytes(sent.size(), end);
            ASSERT_FALSE(piece.empty());
            ASSERT_LE(sent.size() % PreviewBuffer::kPageBytes + piece.size(), PreviewBuffer::kPageBytes);
            if (sent.empty())
                firstPage = piece.data();
            if (sent.size() < PreviewBuffer::kPageBytes) {
                EXPECT_EQ(piece.data(), firstPage + sent.size()) << "appended bytes never move";
            }
            sent.insert(sent.end(), piece.begin(), piece.end());
        }
        buffer.Release(sent.size());
    }
    encoder.join();
    EXPECT_TRUE(sent == Counting(kTotal, 0));
    EXPECT_LE(mostHeld.load(), PreviewBuffer::kMaxHeldBytes);
    EXPECT_LE(buffer.HeldBytes(), 2 * PreviewBuffer::kPageBytes);
    EXPECT_TRUE(buffer.Bytes(0, kTotal).empty()) << "released bytes are gone";
}

// A reader that does not keep up holds the writer at kMaxUnsent bytes; a
// release lets it go on, and Wake (the stream ending) frees it for good.
TEST(PreviewBuffer, WriterWaitsForTheReader)
{
    PreviewBuffer buffer(std::size_t{1} << 40);
    std::atomic<std::size_t> appended{0};
    std::atomic<bool> more{true};
    std::thread encoder([&] {
        const std::vector<std::uint8_t> block(4000, 1);
        while (more.load()) {
            buffer.Append(block);
            appended += block.size();
        }
    });
    const auto settle = [&] {
        std::size_t last = ~std::size_t{0};
        while (appended.load() != last) {
            last = appended.load();
            std::this_thread::sleep_for(50ms);
        }
        return last;
    };
    const std::size_t held = settle();
    EXPECT_GE(held, PreviewBuffer::kMaxUnsent);
    EXPECT_LT(held, PreviewBuffer::kMaxUnsent + 8000);
    EXPECT_LE(buffer.HeldBytes(), PreviewBuffer::kMaxHeldBytes);
    buffer.Release(300000);
    EXPECT_GE(settle(), held + 296000);
    more = false;
    buffer.Wake();
    encoder.join();
}

// Appending stops at the capacity: what fits is taken, the rest refused.
TEST(PreviewBuffer, CapacityCapsTheAppends)
{
    PreviewBuffer buffer(100000);
    const std::vector<std::uint8_t> block(70000, 3);
    EXPECT_TRUE(buffer.Append(block));
    EXPECT_FALSE(buffer.Append(block));
    EXPECT_EQ(buffer.WritePosition(), 100000u);
    EXPECT_EQ(buffer.Bytes(65536, 100000).size(), 100000u - 65536);
    EXPECT_EQ(buffer.Bytes(60000, 100000).size(), 65536u - 60000) << "one page at a time";
}

} // namespace
} // namespace zd
