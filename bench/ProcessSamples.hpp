#pragma once

// What the load and hardening programs read about the server process from
// /proc (its memory and its open descriptors), and the figures they print
// from their samples: percentiles and a verdict on flatness.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zd::bench {

// A "kB" field of /proc/PID/status ("VmRSS", "VmHWM"); 0 when absent.
inline std::size_t StatusKiB(pid_t pid, std::string_view field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::strtoul(line.c_str() + prefix.size(), nullptr, 10);
    return 0;
}

// The descriptors the process holds now (entries of /proc/PID/fd).
inline std::size_t OpenDescriptors(pid_t pid)
{
    std::size_t count = 0;
    std::error_code gone;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", gone), end; !gone && it != end;
         it.increment(gone))
        ++count;
    return count;
}

// The value below which `fraction` of the values lie (nearest rank).
inline double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// One value sampled once a second. Single samples move with the work in
// flight (a save holds its playlist and journal open for a moment), so
// flatness is judged on the trend: the median of the last ten samples lies
// within `tolerance` of the median of the ten from the `fromSecond`th on.
struct SampledSeries {
    std::string name;
    std::string unit;
    std::vector<std::size_t> samples;

    static constexpr std::size_t kWindow = 10;

    // The median of up to kWindow samples from `first` on.
    double WindowMedian(std::size_t first) const
    {
        const auto begin = samples.begin() + static_cast<std::ptrdiff_t>(std::min(first, samples.size()));
        const auto end = samples.begin() + static_cast<std::ptrdiff_t>(std::min(first + kWindow, samples.size()));
        return Percentile(std::vector<double>(begin, end), 0.5);
    }

    bool Enough(std::size_t fromSecond) const { return samples.size() >= fromSecond - 1 + 2 * kWindow; }

    bool Flat(std::size_t fromSecond = 10, double tolerance = 0.10) const
    {
        if (!Enough(fromSecond))
            return false;
        const double early = WindowMedian(fromSecond - 1);
        return std::abs(WindowMedian(samples.size() - kWindow) - early) <= tolerance * early;
    }

    // Every sample on one line.
    void PrintSamples() const
    {
        std::printf("%s, each second:", name.c_str());
        for (const std::size_t sample : samples)
            std::printf(" %zu", sample);
        std::printf("\n");
    }

    void Print(std::size_t fromSecond = 10) const
    {
        if (!Enough(fromSecond)) {
            std::printf("%s: %zu samples, too few for a verdict\n", name.c_str(), samples.size());
            return;
        }
        const auto tail = samples.begin() + static_cast<std::ptrdiff_t>(fromSecond - 1);
        const auto [low, high] = std::minmax_element(tail, samples.end());
        std::printf("%s: first %zu%s; median of seconds %zu-%zu %.0f, of the last %zu s %.0f (samples from %zu s on "
                    "%zu to %zu): %s\n",
                    name.c_str(), samples.front(), unit.c_str(), fromSecond, fromSecond + kWindow - 1,
                    WindowMedian(fromSecond - 1), kWindow, WindowMedian(samples.size() - kWindow), fromSecond, *low,
                    *high, Flat(fromSecond) ? "flat (within 10 %)" : "NOT flat (beyond 10 %)");
    }
};

} // namespace zd::bench
