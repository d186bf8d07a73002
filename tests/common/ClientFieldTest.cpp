#include "common/Texts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zd {
namespace {

TEST(ClientField, CutsToTheFieldsLengthWithAMark)
{
    const struct {
        std::string text;
        std::size_t length;
        std::string shown;
    } cases[] = {
        {"bob", 15, "bob"},
        {std::string(15, 'a'), 15, std::string(15, 'a')},
        {std::string(16, 'a'), 15, std::string(15, 'a') + "[...]"},
        {std::string(16000, 'a'), 15, std::string(15, 'a') + "[...]"},
        {"", 15, ""},
        {"abc", 0, "[...]"},
        // Control characters are shown as "?" before and after the cut.
        {"x\x1b[2J\ry", 15, "x?[2J?y"},
        {"\x1b\x1b\x1b\x1b", 2, "??[...]"},
        // A marked UTF-8 text counts characters after its mark and is never
        // cut inside one: "\xC3\xA9" is one character.
        {"\x7F" "\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\x7F" "\xC3\xA9\xC3\xA9[...]"},
        {"\x7F" "\xC3\xA9\xC3\xA9", 2, "\x7F" "\xC3\xA9\xC3\xA9"},
        // An 8-bit text counts bytes, each one character.
        {"\xE9\xE9\xE9", 2, "\xE9\xE9[...]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClientField(c.text, c.length), c.shown) << c.text.substr(0, 40) << " / " << c.length;
    }
}

} // namespace
} // namespace zd
