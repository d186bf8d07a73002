/*
 * Tests the JSON form of a user account. ApplyAccountJson fills UserControls from a request body,
 * and CopyTo writes those controls into a TUser. AccountToJson reads a TUser back out, and
 * AccountVersion fingerprints its stored fields. The tests check the trimming, cutting and joining
 * rules, check that output fed back in changes nothing, and check which bad bodies are refused
 * with which status.
 */
#include "admin/AccountJson.hpp"
#include "admin/ApiError.hpp"
#include "server/TUser.hpp"

#include <gtest/gtest.h>

namespace zd {
namespace {

using nlohmann::json;

TEST(AccountJson, EveryFieldGoesOutAndComesBackByTheWindowsRules)
{
    TUser user;
    user.Login = "anna";
    UserControls controls = UserControls::From(user);
    // Fields absent from the body, such as the separation permission, keep the value From(user)
    // gave the control.
    ApplyAccountJson(json::parse(R"({
        "enabled": false, "password": " secret ", "name": "Zo\u00eb Example, the morning show host",
        "restrictIP": "10.0.0.*", "categories": ["Rock", "Pop"], "excludeCategories": true,
        "permissions": {"fullInsert": true, "dsp": false, "limitVT": true},
        "days": [true, false, true, false, true, false, true],
        "hours": ["111111111111111111111111", "000000000000000000000000", "010101010101010101010101",
                  "000000111111000000000000", "000000000000000000000001", "100000000000000000000000",
                  "000000000000000000000000"]})"),
                     controls);
    controls.CopyTo(user);
    EXPECT_EQ(user.Enabled, 0);
    EXPECT_EQ(user.Password, "secret");                           // trimmed
    EXPECT_EQ(user.UserName, "Zo\xEB" " Example, the morning show h"); // code page, cut to 31
    EXPECT_EQ(user.Categories, "Rock;Pop");
    EXPECT_EQ(user.ExcludeCategories, 1);
    EXPECT_EQ(user.FullInsert, 1);
    EXPECT_EQ(user.DSP, 0);
    EXPECT_EQ(user.Separation, 1); // untouched: the default
    // Day 2 is on, so its hour line is the stored pattern. Day 3 is off, so its line reads as all
    // zeros, while the pattern itself is still kept, as out["hours"][3] below shows.
    EXPECT_EQ(HourPermissionLine(user, 2), "010101010101010101010101");
    EXPECT_EQ(HourPermissionLine(user, 3), std::string(24, '0')); // the day is off

    // The 31 characters kept are Zoë (3), " Example," (9), " the" (4), " morning" (8), " show" (5)
    // and " h" (2); the name comes back out as the same text in Unicode.
    const json out = AccountToJson(user);
    EXPECT_EQ(out["name"], "Zo\u00eb Example, the morning show h");
    EXPECT_EQ(out["categories"], json({"Rock", "Pop"}));
    EXPECT_EQ(out["hours"][3], "000000111111000000000000");
    EXPECT_EQ(out["permissions"].size(), 9u);
    // Applying the output to controls built from the same user must change nothing, so the whole
    // stored record compares equal.
    UserControls again = UserControls::From(user);
    ApplyAccountJson(out, again);
    TUser copy = user;
    again.CopyTo(copy);
    EXPECT_EQ(copy.ToRecord(), user.ToRecord());
}

TEST(AccountJson, TheVersionFollowsEveryStoredField)
{
    TUser user;
    user.Login = "anna";
    // The version depends only on stored fields: computing it twice gives the same text, and
    // undoing each change restores the first value.
    const std::string first = AccountVersion(user);
    EXPECT_EQ(AccountVersion(user), first);
    user.HourAllowed[100] = 0;
    const std::string second = AccountVersion(user);
    EXPECT_NE(second, first);
    user.LimitVT = 1;
    EXPECT_NE(AccountVersion(user), second);
    user.OpenPlaylistPath = "C:\\x.plg"; // run-time state is not stored
    user.LimitVT = 0;
    user.HourAllowed[100] = 1;
    EXPECT_EQ(AccountVersion(user), first);
}

TEST(AccountJson, BadFieldsAreRefusedWithoutAChange)
{
    const struct {
        const char* body;
        int status;
    } cases[] = {
        {R"({"enabled": 1})", 400},
        {R"({"password": 5})", 400},
        {R"({"permissions": {"flying": true}})", 400},
        {R"({"permissions": {"dsp": "yes"}})", 400},
        {R"({"permissions": []})", 400},
        {R"({"days": [true]})", 400},
        {R"({"hours": ["1"]})", 400},
        {R"({"hours": ["x00000000000000000000000","","","","","",""]})", 400},
        {R"({"categories": "Rock"})", 400},
        {R"({"categories": ["Ro;ck"]})", 400},
        {R"({"categories": [" "]})", 400},
        {R"([1, 2])", 400},
    };
    // Each body has one wrong type, unknown key, wrong count or bad character, or is not an object
    // at all. A semicolon inside a category name is refused because the stored form joins names
    // with semicolons.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        UserControls controls;
        const json body = json::parse(c.body);
        try {
            ApplyAccountJson(body, controls);
            ADD_FAILURE() << "accepted";
        } catch (const ApiError& error) {
            EXPECT_EQ(error.Status(), c.status);
        }
    }
}

TEST(AccountJson, CategoriesBeyond255CharactersAreRefusedAt256)
{
    UserControls controls;
    json names = json::array();
    std::string joined;
    // Each name adds 4 characters, and the first only 3. The first length to reach 250 is 3 + 4·62
    // = 251, so the fill below is 4 and the last name becomes "Catxxxx".
    while (joined.size() < 250) {
        names.push_back("Cat");
        joined += joined.empty() ? "Cat" : ";Cat";
    }
    // Make the joined text exactly 255, then 256 characters.
    const std::size_t fill = 255 - joined.size();
    names.back() = std::string("Cat") + std::string(fill, 'x');
    ApplyAccountJson(json{{"categories", names}}, controls);
    EXPECT_EQ(controls.Categories.size(), 255u);
    // One more character makes 256. The refusal is 422, not the 400 of a malformed field, and the
    // controls keep the 255-character list from before.
    names.back() = names.back().get<std::string>() + "y";
    try {
        ApplyAccountJson(json{{"categories", names}}, controls);
        ADD_FAILURE() << "256 characters accepted";
    } catch (const ApiError& error) {
        EXPECT_EQ(error.Status(), 422);
    }
    EXPECT_EQ(controls.Categories.size(), 255u);
}

} // namespace
} // namespace zd
