#include "preview/TWinampIn.hpp"

#include "audio/ClientFiles.hpp"
#include "preview/DecoderPlugin.hpp"
#include "preview/PluginChoice.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace zd {

namespace {

using Clock = std::chrono::steady_clock;

// How long a full queue keeps the plug-in's thread waiting before it asks
// again; taking data, a seek or the stop wakes it earlier.
constexpr std::chrono::milliseconds kFullQueueWait{20};

std::int16_t Scaled(std::int16_t sample, std::uint32_t factor) noexcept
{
    const std::int64_t product = static_cast<std::int64_t>(sample) * factor / 65536;
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(product, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

} // namespace

TWinampIn::TWinampIn() : ownPipe_(std::make_unique<PcmPipe>()), pipe_(*ownPipe_) {}

TWinampIn::TWinampIn(PcmPipe& pipe) : pipe_(pipe) {}

TWinampIn::~TWinampIn()
{
    UnloadPlugin();
}

void TWinampIn::LoadPlugin()
{
    if (plugin_)
        throw DecoderError(plugin_->Description() + " is currently loaded");
    if (!IsDecoderName(PluginFilename))
        throw DecoderError(PluginFilename + " cannot be loaded");
    plugin_ = std::make_unique<DecoderPlugin>(PluginFilename);
}

void TWinampIn::UnloadPlugin() noexcept
{
    if (opened_.load())
        Flush();
    if (plugin_) {
        interrupt_ = true;
        WakePlugin();
        plugin_->Stop();
        plugin_.reset();
        interrupt_ = false;
    }
}

void TWinampIn::SetAcceptData(bool accept) noexcept
{
    acceptData_ = accept;
    WakePlugin();
}

bool TWinampIn::Init()
{
    HostLockGuard guard(hostLock_);
    if (opened_.load() && !pluginStopped_.load())
        return true;
    acceptData_ = false;
    if (outputOpen_.load())
        FlushLocked();
    ClearQueue();
    queueMade_ = true;
    if (FileName.empty())
        throw DecoderError("The file name is not assigned");
    position_ = 0;
    size_ = 0;
    std::string failure;
    try {
        OpenFile();
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "Unknown error";
    }
    {
        std::lock_guard lock(errorMutex_);
        lastError_ = failure;
    }
    if (!failure.empty()) {
        ClearQueue();
        queueMade_ = false;
        return false;
    }
    opened_ = true;
    if (CueTime < kSeekFromMs) {
        StartSample = 0;
    } else {
        StartSample = std::llround(CueTime / 1000.0 * SampleRate());
        if (StartSample > 0)
            Seek(StartSample);
    }
    if (EndSample != -1)
        size_ = EndSample * FrameSize();
    return true;
}

void TWinampIn::OpenFile()
{
    if (!plugin_)
        throw DecoderError("No input plugin is loaded");
    queueLimit_ = kBufferSeconds * kSecondOfCdAudio;
    // A preview's file is a client's name: the decoder reads only the file
    // that the client file rule allows, opened and checked here.
    const auto real = ClientRealPath(FileName, FileReach::ClientRead);
    if (!real)
        throw DecoderError("Cannot open the file: no such file on the drives clients may reach: " + FileName);
    acceptData_ = CueTime < kSeekFromMs;
    pluginStopped_ = false;
    audioEnded_ = false;
    bool playing = false;
    std::string refusal;
    for (int attempt = 0; attempt < kPlayAttempts && !playing; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(kPlayRetry);
        try {
            UniqueFileDescriptor file = OpenClientFile(*real, O_RDONLY, FileReach::ClientRead);
            if (!file)
                throw DecoderError("Cannot open " + FileName);
            plugin_->Play(std::move(file), *real, *this);
            playing = true;
        } catch (const std::exception& error) {
            refusal = error.what();
        } catch (...) {
            refusal = "Unknown error";
        }
    }
    if (!playing) {
        pluginStopped_ = true;
        throw DecoderError(refusal);
    }
    // Until the decoder has announced its format and, when its PCM is
    // taken, queued the first bytes or ended.
    pipe_.WaitUntil(Clock::now() + kOpenWait, [this] {
        return outputOpen_.load()
            && (!acceptData_.load() || QueuedBytes() >= kOpenPrefill || audioEnded_.load());
    });
    if (!outputOpen_.load()) {
        FlushLocked();
        PluginFilename.clear();
        throw DecoderError("No output from " + FileName);
    }
    // Audio that fails to decode before its first byte does not open.
    if (audioEnded_.load() && QueuedBytes() == 0) {
        const std::string failure = plugin_->Failure();
        if (!failure.empty()) {
            FlushLocked();
            throw DecoderError(failure);
        }
    }
    if (SampleRate() != 44100 || BitsPerSample() != 16 || Channels() != 2)
        queueLimit_ = static_cast<std::int64_t>(SampleRate()) * kBufferSeconds * (BitsPerSample() / 8) * Channels();
    ReadLength(12);
}

// LengthMs, Size, TotalSamples and EndMargin (Size / divisor) from the
// decoder's length; all 0 when it cannot seek.
void TWinampIn::ReadLength(std::int64_t divisor) noexcept
{
    seekable_ = plugin_ && plugin_->IsSeekable();
    if (!seekable_.load()) {
        lengthMs_ = 0;
        size_ = 0;
        totalSamples_ = 0;
        endMargin_ = 0;
        return;
    }
    lengthMs_ = static_cast<std::int32_t>(plugin_->LengthMs() - 100);
    const std::int64_t size = std::max<std::int64_t>(0, std::llround(LengthMs() * bytesPerMs_.load()));
    size_ = size;
    totalSamples_ = FrameSize() > 0 ? size / FrameSize() : 0;
    endMargin_ = static_cast<std::int32_t>(size / divisor);
}

std::string TWinampIn::LastError() const
{
    std::lock_guard lock(errorMutex_);
    return lastError_;
}

std::span<std::byte> TWinampIn::Acquire(std::size_t max)
{
    if (!opened_.load() || max == 0)
        return {};
    if (Size() > 0 && Position() >= Size())
        ReadLength(15);
    // The end: the decoder has delivered its last block and all of it has
    // been read. (Ending as soon as the queue runs dry past the stated
    // length would cut the audio's tail whenever the reader is faster.)
    const bool pastEnd = EndSample != -1 && Size() > 0 && Position() >= Size();
    if (QueuedBytes() == 0 && (audioEnded_.load() || pastEnd))
        return {};
    const bool nearEnd = Size() > 0 && Position() >= Size() - EndMargin();
    pipe_.WaitUntil(Clock::now() + (nearEnd ? kReadWaitNearEnd : kReadWait), [this] {
        return (acceptData_.load() && QueuedBytes() > 0) || pluginStopped_.load() || audioEnded_.load();
    });
    if (!outputOpen_.load())
        return {};
    const std::span<std::byte> block = pipe_.Acquire(max);
    if (block.empty())
        return {};
    if (ReplayGain > 0 && BitsPerSample() == 16) {
        for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
            std::int16_t sample;
            std::memcpy(&sample, block.data() + i, 2);
            sample = Scaled(sample, ReplayGain);
            std::memcpy(block.data() + i, &sample, 2);
        }
    }
    position_ += static_cast<std::int64_t>(block.size());
    return block;
}

void TWinampIn::Release() noexcept
{
    pipe_.Release(); // wakes the plug-in waiting for room
}

std::size_t TWinampIn::GetData(std::span<std::byte> out)
{
    const std::span<std::byte> block = Acquire(out.size());
    // An empty block (the end of the audio) may have no storage behind it.
    if (!block.empty())
        std::memcpy(out.data(), block.data(), block.size());
    Release();
    return block.size();
}

void TWinampIn::Seek(std::int64_t sampleFrame)
{
    if (!Seekable() || !plugin_)
        return;
    HostLockGuard guard(hostLock_);
    interrupt_ = true;
    if (acceptData_.exchange(false)) {
        WakePlugin();
        plugin_->SetOutputFrame(sampleFrame);
        ClearQueue();
    } else {
        WakePlugin();
        plugin_->SetOutputFrame(sampleFrame);
    }
    interrupt_ = false;
    audioEnded_ = plugin_->AudioEnded();
    position_ = sampleFrame * FrameSize();
    acceptData_ = true;
    WakePlugin();
}

void TWinampIn::Flush() noexcept
{
    HostLockGuard guard(hostLock_);
    FlushLocked();
}

void TWinampIn::FlushLocked() noexcept
{
    acceptData_ = false;
    outputOpen_ = false;
    pluginStopped_ = true;
    if (!opened_.load() && !queueMade_.load())
        return;
    // The stop joins the plug-in's thread, so nothing is left to wait for.
    if (plugin_) {
        interrupt_ = true;
        WakePlugin();
        plugin_->Stop();
        interrupt_ = false;
    }
    ClearQueue();
    queueMade_ = false;
    opened_ = false;
}

void TWinampIn::ClearQueue() noexcept
{
    pipe_.Clear(); // wakes the plug-in waiting for room
}

void TWinampIn::WakePlugin() noexcept
{
    pipe_.Notify();
}

int TWinampIn::Open(int sampleRate, int channels, int bitsPerSample)
{
    sampleRate_ = sampleRate;
    channels_ = channels;
    bitsPerSample_ = bitsPerSample;
    const double bytesPerMs = sampleRate * channels * (bitsPerSample / 8.0) / 1000.0;
    bytesPerMs_ = bytesPerMs;
    skipBytes_ = CueTime < kSeekFromMs ? std::llround(CueTime * bytesPerMs) : 0;
    // The queue holds QueueLimit bytes of the format and the block that
    // passes it (CanWrite invites one while the queue is below the limit).
    const int frame = std::max(1, FrameSize());
    const std::int64_t limit = sampleRate == 44100 && bitsPerSample == 16 && channels == 2
        ? kBufferSeconds * kSecondOfCdAudio
        : static_cast<std::int64_t>(sampleRate) * kBufferSeconds * (bitsPerSample / 8) * channels;
    try {
        pipe_.Reset(static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)) + kInvitedBlock,
                    static_cast<std::size_t>(frame));
    } catch (...) {
        return 0; // no room for the queue: the output is never announced
    }
    queueLimit_ = limit;
    outputOpen_ = true;
    WakePlugin();
    return 1;
}

int TWinampIn::Write(std::span<const std::byte> block)
{
    if (block.size() < 8)
        return 1;
    const auto frame = static_cast<std::size_t>(std::max(1, FrameSize()));
    block = block.first(block.size() - block.size() % frame);
    if (skipBytes_.load() > 0) {
        // Dropped while the start is not reached; the block that reaches it
        // is kept whole.
        position_ += static_cast<std::int64_t>(block.size());
        if (Position() < skipBytes_.load())
            return 0;
        skipBytes_ = 0;
    }
    if (!acceptData_.load())
        return 0;
    pipe_.Write(block); // always fits: the plug-in asked CanWrite for it
    return 0;
}

void TWinampIn::Ended()
{
    audioEnded_ = true;
    WakePlugin();
}

int TWinampIn::CanWrite()
{
    if (!acceptData_.load() && !outputOpen_.load())
        return opened_.load() ? kInvitedBlock : 0;
    const auto room = [this] { return acceptData_.load() && QueuedBytes() < queueLimit_.load(); };
    if (room())
        return kInvitedBlock;
    pipe_.WaitUntil(Clock::now() + kFullQueueWait, [&] { return room() || interrupt_.load(); });
    return 1;
}

} // namespace zd
