/*
 * Runs a preview's MP3 encoding on one worker thread per object. Run prepares a LAME encoder from
 * the input's format and wakes the worker, which loops over chunks: it acquires PCM from Input,
 * mixes stereo down when needed, encodes it and appends the bytes to Stream, pausing delay_ ms
 * before each chunk. The loop ends at the input's end, on Stop, on a refused append or on an
 * error; the worker then finalises and waits again. Atomic flags carry the state between the
 * worker and callers, while mutex_ guards resume_, terminate_ and lastError_.
 */
#include "preview/TMP3Out.hpp"

#include "lib/lame/LameEncoder.hpp"
#include "preview/PcmInput.hpp"
#include "preview/PreviewBuffer.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace zd {

namespace {

// The +1 keeps a reading apart from 0, which finishTime_ uses for "none".
std::int64_t NowMs() noexcept
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count() + 1;
}

struct Preset {
    TMP3BitRate BitRate;
    TMP3Mode Mode;
};
constexpr std::array<Preset, 4> kPresets = {{
    {TMP3BitRate::mbr48, TMP3Mode::mmMono},
    {TMP3BitRate::mbr64, TMP3Mode::mmMono},
    {TMP3BitRate::mbr96, TMP3Mode::mmJointStereo},
    {TMP3BitRate::mbr128, TMP3Mode::mmJointStereo},
}};

// An index outside 0..3 falls back to preset 0, so index 7 gives 48 kbit/s mono.
const Preset& PresetAt(int index) noexcept
{
    return kPresets[index >= 0 && index < static_cast<int>(kPresets.size()) ? static_cast<std::size_t>(index) : 0];
}

MPEG_mode LameMode(TMP3Mode mode) noexcept
{
    switch (mode) {
    case TMP3Mode::mmJointStereo: return JOINT_STEREO;
    case TMP3Mode::mmMono: return MONO;
    default: return STEREO; // dual channel is encoded as stereo
    }
}

} // namespace

int KbitRate(TMP3BitRate rate) noexcept
{
    // Indexed by the enum's order, so mbr128 (the tenth value) reads 128.
    static constexpr std::array<int, 16> kRates = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320};
    return kRates[static_cast<std::size_t>(rate)];
}

std::size_t MixDownStereo(std::span<std::int16_t> samples) noexcept
{
    const std::size_t pairs = samples.size() / 2;
    // In place works because slot i is never past 2i, so each pair is read before being
    // overwritten; the sum is an int, so 32767 + 32767 gives 32767 without overflow.
    for (std::size_t i = 0; i < pairs; ++i)
        samples[i] = static_cast<std::int16_t>((samples[2 * i] + samples[2 * i + 1]) / 2);
    return pairs;
}

void ApplyPreviewPreset(TMP3Out& encoder, int index) noexcept
{
    encoder.BitRate = PresetAt(index).BitRate;
    encoder.Mode = PresetAt(index).Mode;
    encoder.Quality = 3;
}

TMP3BitRate PreviewBitRate(int index) noexcept
{
    return PresetAt(index).BitRate;
}

// worker_ is declared last, so every other member exists before the thread starts waiting on
// wake_.
TMP3Out::TMP3Out() : worker_([this] { Worker(); }) {}

TMP3Out::~TMP3Out()
{
    {
        std::lock_guard lock(mutex_);
        terminate_ = true;
    }
    // The stream is woken so an append waiting for room returns; the join comes before Finalise so
    // the two never race.
    stopRequested_ = true;
    if (Stream != nullptr)
        Stream->Wake();
    wake_.notify_all();
    worker_.join();
    Finalise();
}

void TMP3Out::SetDelay(int ms) noexcept
{
    // Larger values are ignored and the old delay stays; negative values mean no pause.
    if (ms <= 100)
        delay_ = ms;
}

std::string TMP3Out::LastError() const
{
    std::lock_guard lock(mutex_);
    return lastError_;
}

void TMP3Out::Run() noexcept
{
    if (Input == nullptr) {
        HandleError("Input is not assigned");
        return;
    }
    // Cleared before Prepare so Status for a new run does not see the previous run's end.
    finishTime_ = 0;
    inputEnded_ = false;
    try {
        if (!Prepare())
            return;
    } catch (const std::exception& error) {
        HandleError(error.what());
        return;
    } catch (...) {
        HandleError("Unknown error");
        return;
    }
    // Set only after a successful Prepare and before resume_, so the worker's first chunk sees
    // busy_ and no stale stop.
    busy_ = true;
    active_ = true;
    stopRequested_ = false;
    {
        std::lock_guard lock(mutex_);
        resume_ = true;
        suspended_ = false;
    }
    wake_.notify_all();
}

bool TMP3Out::Prepare()
{
    if (!Input->Init())
        return false;
    const int channels = Input->Channels();
    mixDown_ = Mode == TMP3Mode::mmMono && channels == 2;
    LameSettings settings;
    settings.SampleRate = Input->SampleRate();
    settings.Channels = mixDown_ ? 1 : channels;
    settings.Mode = channels == 1 ? MONO : LameMode(Mode);
    settings.KbitRate = KbitRate(BitRate);
    settings.Quality = Quality;
    settings.Original = Original;
    settings.Copyright = Copyright;
    settings.Crc = CRC;
    settings.BitReservoir = EnableBitReservoir;
    settings.StrictIso = StrictISO;
    try {
        encoder_ = std::make_unique<LameEncoder>(settings);
    } catch (...) {
        active_ = false;
        Input->Flush();
        throw;
    }
    // For example, joint stereo gives 2×1152×2×2 = 9216, capped to 4608; stereo mixed to mono
    // gives 4608; mono input gives 2304.
    const std::size_t bytes = static_cast<std::size_t>(channels) * kFramesPerChunk
        * static_cast<std::size_t>(settings.Channels) * 2;
    chunkBytes_ = std::min(bytes, kMaxChunkBytes);
    return true;
}

// One chunk; false when the worker is to finish.
bool TMP3Out::Chunk()
{
    if (!busy_.load())
        return true;
    if (stopRequested_.load())
        return false;
    const std::span<std::byte> pcm = Input->Acquire(chunkBytes_);
    // An empty block is the input's end; inputEnded_ lets Status report 1 meanwhile.
    if (pcm.empty()) {
        inputEnded_ = true;
        return false;
    }
    // The block is handed back on every exit, including an Encode that throws.
    struct Handback {
        PcmInput& input;
        ~Handback() { input.Release(); }
    } handback{*Input};
    // Whole 16-bit samples, aligned: the input hands out whole frames.
    auto* samples = reinterpret_cast<std::int16_t*>(pcm.data());
    std::size_t count = pcm.size() / 2;
    if (mixDown_)
        count = MixDownStereo(std::span<std::int16_t>(samples, count));
    const auto mp3 = encoder_->Encode(std::span<const std::int16_t>(samples, count));
    if (!mp3.empty() && Stream != nullptr && !Stream->Append(mp3))
        return false; // the reserve is full: nothing more can be sent
    return true;
}

void TMP3Out::Worker() noexcept
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return resume_ || terminate_; });
        if (terminate_)
            return;
        // Unlocked while encoding so Run, LastError and the destructor can take the mutex.
        lock.unlock();
        for (;;) {
            const int delay = delay_.load();
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            bool more = false;
            try {
                more = Chunk();
            } catch (const std::exception& error) {
                HandleError(error.what());
            } catch (...) {
                HandleError("Unknown error");
            }
            if (!more || stopRequested_.load())
                break;
        }
        finishTime_ = NowMs();
        Finalise();
        stopRequested_ = false;
        inputEnded_ = false;
        lock.lock();
        // resume_ is cleared under the lock, so the next wait blocks until another Run.
        resume_ = false;
        suspended_ = true;
    }
}

void TMP3Out::Finalise() noexcept
{
    // This guard makes a second call a no-op, as when the destructor follows the worker's own
    // Finalise.
    if (!active_.load())
        return;
    busy_ = false;
    try {
        if (encoder_) {
            const auto last = encoder_->Flush();
            if (!last.empty() && Stream != nullptr)
                Stream->Append(last);
        }
    } catch (...) {
        // The last frames are lost; the stream ends before them.
    }
    encoder_.reset();
    if (Input != nullptr)
        Input->Flush();
    active_ = false;
}

void TMP3Out::HandleError(const std::string& text) noexcept
{
    try {
        std::lock_guard lock(mutex_);
        lastError_ = text;
    } catch (...) {
    }
    Finalise();
    busy_ = false;
    active_ = false;
}

int TMP3Out::Status() noexcept
{
    if (!active_.load())
        return 3;
    if (suspended_.load())
        return 2;
    if (!inputEnded_.load())
        return 0;
    const std::int64_t finished = finishTime_.load();
    // For example, input that ended 3 s ago gives 1; after 6 s it gives 3 and active_ is cleared.
    if (finished == 0 || NowMs() - finished <= std::chrono::milliseconds(kFinishGrace).count())
        return 1;
    finishTime_ = 0;
    active_ = false;
    return 3;
}

void TMP3Out::Stop() noexcept
{
    // Only an active encoder takes the flag, so an idle one does not carry it into a later Run.
    if (active_.load())
        stopRequested_ = true;
    if (Stream != nullptr)
        Stream->Wake();
}

} // namespace zd
