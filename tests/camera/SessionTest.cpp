// The host's whole session through the exports, for each model: every line, report and pause.
#include "CameraFixture.h"

#include "ExpectedLog.h"
#include "HostSession.h"
#include "Nembrel.h"

namespace {

// The session's log after discovery, as the real-stack test expects it too.
expected::Lines expectedLog(const char *scenario)
{
    expected::Lines want;
    EXPECT_TRUE(expected::readLog(NEMBREL_EXPECTED_LOGS, scenario, {{"PATH", "/dev/hidraw1"}}, &want)) << scenario;
    return want;
}

// What the host does after init, in its order (HostSession.h); the second release finds nothing
// and logs nothing. Every pause is the library's msleep on the virtual clock: no sleep reaches
// the C library.
void hostSession()
{
    simcam_catch_sleeps(1);
    char serial[16] = "";
    for (const HostSessionStep &s : kHostSession) {
        SCOPED_TRACE(s.name);
        switch (s.step) {
        case HostStep::kInit:      // the test's own, before it marks the log
        case HostStep::kUserPause: // the simulated camera has answered at once
            break;
        case HostStep::kSelectDevice:
            ASSERT_EQ(selectDevice(), 1);
            break;
        case HostStep::kOpenDevice:
            EXPECT_EQ(openDevice(), 1);
            break;
        case HostStep::kToggleLight:
            EXPECT_EQ(toggleLight(), 2);
            break;
        case HostStep::kToggleZoom:
            EXPECT_EQ(toggleZoom(), 2);
            break;
        case HostStep::kFreeze:
            EXPECT_EQ(NEMBREL_JNI(freeze)(nullptr, nullptr), 0);
            break;
        case HostStep::kUnfreeze:
            EXPECT_EQ(NEMBREL_JNI(unfreeze)(nullptr, nullptr), 0);
            break;
        case HostStep::kSave:
            EXPECT_EQ(NEMBREL_JNI(save)(nullptr, nullptr), 0);
            break;
        case HostStep::kResume:
            EXPECT_EQ(resume(), 1);
            break;
        case HostStep::kGetSerialNumber:
            EXPECT_EQ(getSerialNumber(serial, sizeof serial), 1);
            EXPECT_STREQ(serial, "");
            break;
        case HostStep::kUnselect:
        case HostStep::kUnselectAgain:
            EXPECT_EQ(unselect(), 0);
            break;
        case HostStep::kUnloadHID: // left out: the fixture gives each test a fresh library
            break;
        }
    }
    EXPECT_EQ(gHIDWrapper.hidDevice, nullptr);
    EXPECT_EQ(simcam_handles_open(), 0);
    EXPECT_EQ(simcam_caught_sleeps(), 0);
    simcam_catch_sleeps(0);
}

struct Session {
    simcam_model model;
    int order;                           // what init gives: the camera is the second entry
    const char *log;                     // the expected log, after discovery
    std::vector<Bytes> writes;
    std::vector<unsigned long> pausesMs;
};

void PrintTo(const Session &c, std::ostream *os) { *os << c.log; }

class HostSession : public CameraTest, public ::testing::WithParamInterface<Session> {};

INSTANTIATE_TEST_SUITE_P(
    Models, HostSession,
    ::testing::Values(Session{SIMCAM_PANASONIC, 2, "panasonic",
                              {report(0x01), report(0x13), report(0x03), report(0x07), report(0x04), report(0x08),
                               report(0x40), report(0x0F), report(0x02)},
                              {1000, 500, 500, 1500, 1000, 800, 1000}},
                      Session{SIMCAM_SOMIA, 1002, "somia",
                              {report(0x01, 16), report(0x10), report(0x04), report(0x04), report(0x08),
                               report(0x40), report(0x09), report(0x02, 14)},
                              {1000, 1000, 800, 1000}}),
    [](const auto &p) { return std::string(p.param.log); });

TEST_P(HostSession, EveryLineReportAndPause)
{
    const Session &c = GetParam();
    simcam_add_device(0x046D, 0xC52B, 1, L"Logitech", nullptr);
    simcam_add_camera(c.model, 0xFF00);
    ASSERT_EQ(init(), c.order);
    mark();
    hostSession();
    EXPECT_EQ(expected::difference(newTexts(), expectedLog(c.log)), "");
    EXPECT_EQ(writes(), c.writes);
    EXPECT_EQ(pausesMs(), c.pausesMs);
}

} // namespace
