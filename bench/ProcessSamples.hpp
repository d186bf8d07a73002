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

// One value sampled once a second. Flat means every sample from the
// `fromSecond`th on lies within `tolerance` of the sample at that second.
struct SampledSeries {
    std::string name;
    std::string unit;
    std::vector<std::size_t> samples;

    bool Flat(std::size_t fromSecond = 10, double tolerance = 0.10) const
    {
        if (samples.size() < fromSecond)
            return false;
        const double base = static_cast<double>(samples[fromSecond - 1]);
        return std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(fromSecond - 1), samples.end(),
                           [&](std::size_t s) { return std::abs(static_cast<double>(s) - base) <= tolerance * base; });
    }

    void Print(std::size_t fromSecond = 10) const
    {
        if (samples.size() < fromSecond) {
            std::printf("%s: %zu samples, too few for a verdict\n", name.c_str(), samples.size());
            return;
        }
        const auto tail = samples.begin() + static_cast<std::ptrdiff_t>(fromSecond - 1);
        const auto [low, high] = std::minmax_element(tail, samples.end());
        std::printf("%s: first %zu %s, at %zu s %zu, from then on lowest %zu, highest %zu, at the end %zu: %s\n",
                    name.c_str(), samples.front(), unit.c_str(), fromSecond, *tail, *low, *high, samples.back(),
                    Flat(fromSecond) ? "flat (within 10 %)" : "NOT flat (beyond 10 %)");
    }
};

} // namespace zd::bench
