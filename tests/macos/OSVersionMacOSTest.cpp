// camera/OSVersionMacOS.cpp over the stand-in Gestalt: the three selectors asked once each, in
// order, and each number taken only from a selector that answered.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "GestaltStandIn.h"
#include "OSVersion.h"

namespace {

// Any value other than noErr will do; the rows use it to mark a selector that fails.
constexpr OSErr kFails = -1;

struct Case {
    const char *what;
    std::vector<GestaltAnswer> answers;
    int major, minor, patch;
};

class OSVersionMacOS : public ::testing::TestWithParam<Case> {};

TEST_P(OSVersionMacOS, GivesTheNumbersOfTheSelectorsThatAnswer)
{
    const Case &c = GetParam();
    gestaltStandInSet(c.answers);
    // Seeded with -7, so an expected 0 proves osVersion wrote the zero rather than leaving the
    // output untouched.
    int major = -7, minor = -7, patch = -7;
    osVersion(&major, &minor, &patch);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(patch, c.patch);
    // Checked in every row: a failing selector must neither stop the later ones from being asked
    // nor cause one to be asked twice.
    const std::vector<OSType> asked = {gestaltSystemVersionMajor, gestaltSystemVersionMinor,
                                       gestaltSystemVersionBugFix};
    EXPECT_EQ(gestaltStandInCalls(), asked);
}

// Distinct numbers (14, 2, 1), so a value written to the wrong output shows up.
const GestaltAnswer kMajor{gestaltSystemVersionMajor, noErr, 14, false};
const GestaltAnswer kMinor{gestaltSystemVersionMinor, noErr, 2, false};
const GestaltAnswer kPatch{gestaltSystemVersionBugFix, noErr, 1, false};

INSTANTIATE_TEST_SUITE_P(Selectors, OSVersionMacOS, ::testing::Values(
    Case{"all three answer", {kMajor, kMinor, kPatch}, 14, 2, 1},
    Case{"the major selector fails", {{gestaltSystemVersionMajor, kFails, 0, false}, kMinor, kPatch}, 0, 2, 1},
    Case{"the minor selector fails", {kMajor, {gestaltSystemVersionMinor, kFails, 0, false}, kPatch}, 14, 0, 1},
    Case{"the patch selector fails", {kMajor, kMinor, {gestaltSystemVersionBugFix, kFails, 0, false}}, 14, 2, 0},
    Case{"no selector is known", {}, 0, 0, 0},
    Case{"a failed selector that writes into the answer anyway", {kMajor, {gestaltSystemVersionMinor, kFails, 99, true}, kPatch}, 14, 0, 1}),
    [](const ::testing::TestParamInfo<Case> &row) {
        // Test names allow only letters, digits and underscores, so "all three answer" becomes
        // "all_three_answer".
        std::string name;
        for (const char *p = row.param.what; *p != '\0'; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

TEST(GestaltSelectors, AreTheFourCharacterCodesSys1Sys2Sys3)
{
    // Four characters packed first-in-high-byte, as nembrelFourCharCode packs them.
    EXPECT_EQ(gestaltSystemVersionMajor, 0x73797331u);
    EXPECT_EQ(gestaltSystemVersionMinor, 0x73797332u);
    EXPECT_EQ(gestaltSystemVersionBugFix, 0x73797333u);
}

}  // namespace
