#include "protocol/TargetNames.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zd {
namespace {

TEST(TargetNames, PlainFileNamesHoldNoPathPartAndNoControlCharacter)
{
    const struct {
        std::string name;
        bool plain;
    } cases[] = {
        {"0101.plg", true},
        {"Voice track 12.wav", true},
        {"caf\xE9.wav", true},                  // Windows-1252 e acute
        {"\x7F" "caf\xC3\xA9.wav", true},       // marked UTF-8
        {"\x80uro.wav", true},                   // 0x80 is the euro sign in Windows-1252
        {"", false},
        {".", false},
        {"..", false},
        {"a\\b.wav", false},
        {"a/b.wav", false},
        {"c:b.wav", false},
        {std::string("nul\0.wav", 8), false},
        {"esc\x1b[31m.wav", false},
        {"bell\x07.wav", false},
        {"tab\t.wav", false},
        {"line\r\n.wav", false},
        {"del\x7F.wav", false},
        {"\x7F" "c1\xC2\x9B" "31m.wav", false}, // marked UTF-8 U+009B, the C1 escape
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
        if (c.name.find_first_not_of('.') != std::string::npos) { // "..plg" is a playlist's name
            EXPECT_EQ(IsPlaylistFileName(c.name + ".plg"), c.plain) << c.name;
        }
    }
}

} // namespace
} // namespace zd
