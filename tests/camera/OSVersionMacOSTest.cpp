// The macOS branch of the operating-system version, compiled here against a stand-in for its one
// platform function: each of the three numbers comes from its own selector, and one that fails
// leaves its number at 0.
#include <gtest/gtest.h>

#include <CoreServices/CoreServices.h>

#include "OSVersion.h"

namespace {

struct Answer {
    bool ok;
    SInt32 value;
};

// What the stand-in answers for the major, minor and bug-fix selectors.
Answer gAnswers[3];
int gAsked[3];

} // namespace

OSErr Gestalt(OSType selector, SInt32 *response)
{
    if (selector < 1 || selector > 3) {
        return -5551; // an unknown selector
    }
    ++gAsked[selector - 1];
    const Answer &a = gAnswers[selector - 1];
    if (!a.ok) {
        return -5550;
    }
    *response = a.value;
    return 0;
}

namespace {

struct Case {
    const char *sentence;
    Answer major, minor, patch;
    int want[3];
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.sentence; }

class MacOSVersion : public ::testing::TestWithParam<Case> {};

TEST_P(MacOSVersion, TakesEachNumberFromItsSelector)
{
    const Case &c = GetParam();
    gAnswers[0] = c.major;
    gAnswers[1] = c.minor;
    gAnswers[2] = c.patch;
    for (int &n : gAsked) {
        n = 0;
    }
    int got[3] = {-1, -1, -1};
    osVersion(&got[0], &got[1], &got[2]);
    EXPECT_EQ(got[0], c.want[0]);
    EXPECT_EQ(got[1], c.want[1]);
    EXPECT_EQ(got[2], c.want[2]);
    for (int n : gAsked) {
        EXPECT_EQ(n, 1) << "each selector is asked once";
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, MacOSVersion,
                         ::testing::Values(Case{"AllThreeAnswered", {true, 14}, {true, 2}, {true, 1}, {14, 2, 1}},
                                           Case{"TheMinorFails", {true, 13}, {false, 7}, {true, 4}, {13, 0, 4}},
                                           Case{"TheBugFixFails", {true, 10}, {true, 15}, {false, 9}, {10, 15, 0}},
                                           Case{"AllFail", {false, 1}, {false, 2}, {false, 3}, {0, 0, 0}}),
                         [](const auto &p) { return std::string(p.param.sentence); });

} // namespace
