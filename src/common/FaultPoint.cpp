/*
 * When built with ZODAVIZI_FAULT_POINTS, kills the process with SIGKILL at the n-th pass through
 * the named point. ZODAVIZI_KILL_AT holds "name" or "name:n" and is read once. Otherwise
 * FaultPoint does nothing.
 */
#include "common/FaultPoint.hpp"

#ifdef ZODAVIZI_FAULT_POINTS
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>
#endif

namespace zd {

#ifdef ZODAVIZI_FAULT_POINTS
namespace {

struct KillAt {
    std::string name;
    long pass = 1;
};

KillAt ReadKillAt()
{
    KillAt at;
    const char* value = std::getenv("ZODAVIZI_KILL_AT");
    if (value == nullptr)
        return at;
    const std::string_view text(value);
    const auto colon = text.find(':');
    at.name = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) {
        const auto number = text.substr(colon + 1);
        // If the number is missing or cannot be parsed, pass stays 1.
        std::from_chars(number.data(), number.data() + number.size(), at.pass);
    }
    return at;
}

} // namespace

void FaultPoint(std::string_view name) noexcept
{
    static const KillAt at = ReadKillAt();
    static std::atomic<long> passes{0};
    if (at.name.empty() || name != at.name)
        return;
    // Only calls with the matching name are counted. The atomic count gives each of them a
    // distinct number, so exactly one pass fires.
    if (passes.fetch_add(1) + 1 == at.pass)
        ::kill(::getpid(), SIGKILL);
}
#else
void FaultPoint(std::string_view) noexcept {}
#endif

} // namespace zd
