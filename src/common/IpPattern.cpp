#include "common/IpPattern.hpp"

namespace zd {

namespace {

constexpr int kGroups = 4;
constexpr int kMaxGroupDigits = 3;
constexpr int kMaxGroupValue = 255;

// The text is the start of a dotted decimal address; complete: the whole
// of one.
bool IsAddressStart(std::string_view text, bool complete) noexcept
{
    int groups = 1;
    int digits = 0;
    int value = 0;
    for (const char c : text) {
        if (c == '.') {
            if (digits == 0 || ++groups > kGroups)
                return false;
            digits = 0;
            value = 0;
        } else if (c >= '0' && c <= '9') {
            // Addresses are written without leading zeros.
            if (++digits > kMaxGroupDigits || (digits == 2 && value == 0))
                return false;
            value = value * 10 + (c - '0');
            if (value > kMaxGroupValue)
                return false;
        } else {
            return false;
        }
    }
    return !complete || (groups == kGroups && digits > 0);
}

} // namespace

bool IpPatternCanMatch(std::string_view pattern) noexcept
{
    if (pattern.empty())
        return true;
    const std::size_t star = pattern.find('*');
    if (star == std::string_view::npos)
        return IsAddressStart(pattern, true);
    return IsAddressStart(pattern.substr(0, star), false);
}

} // namespace zd
