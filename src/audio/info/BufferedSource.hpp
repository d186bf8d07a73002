#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "audio/info/ByteSource.hpp"

namespace zd {

// A ByteSource that reads another through a small window: a read that lies
// inside the window is served from memory, any other refills the window from
// its own position (a read longer than the window goes straight through).
// For the chunk walks, whose headers lie a few bytes apart: one read of the
// file per window instead of two per chunk. Not thread-safe.
class BufferedSource final : public ByteSource {
public:
    static constexpr std::size_t kWindow = 4096;

    explicit BufferedSource(ByteSource& inner) noexcept : inner_(inner) {}

    std::int64_t Size() const noexcept override { return inner_.Size(); }

    // Throws what the inner source throws; a failed refill leaves the window empty.
    std::size_t ReadAt(std::int64_t pos, std::span<std::uint8_t> out) override
    {
        if (out.size() > kWindow)
            return inner_.ReadAt(pos, out);
        if (pos < start_ || pos + static_cast<std::int64_t>(out.size()) > start_ + static_cast<std::int64_t>(filled_)) {
            filled_ = 0;
            start_ = pos;
            filled_ = inner_.ReadAt(pos, window_);
        }
        const auto at = static_cast<std::size_t>(pos - start_);
        const std::size_t count = at < filled_ ? std::min(out.size(), filled_ - at) : 0;
        // An empty `out` may have no storage behind it.
        if (count > 0)
            std::memcpy(out.data(), window_.data() + at, count);
        return count;
    }

private:
    ByteSource& inner_;
    std::array<std::uint8_t, kWindow> window_{};
    std::int64_t start_ = 0;
    std::size_t filled_ = 0;
};

} // namespace zd
