// The host's whole session through the exports, for each model: every line, report and pause.
#include "CameraFixture.h"

#include "ExpectedLog.h"
#include "HostSession.h"
#include "Nembrel.h"

namespace {

// What the host does after init, in its order (HostSession.h); the second release finds nothing
// and logs nothing. Every pause is the library's msleep on the virtual clock: no sleep reaches
// the C library.
void hostSession(const nembrel_camera_model &m)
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
            EXPECT_EQ(toggleLight(), m.command_length);
            break;
        case HostStep::kToggleZoom:
            EXPECT_EQ(toggleZoom(), m.command_length);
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

// Every model of the table, each with its expected session (<model>.session) and log after
// discovery (<model>.txt, which the real-stack test expects too): a model without them fails.
class HostSession : public CameraTest, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Models, HostSession, ::testing::Range(1, NEMBREL_CAMERA_MODEL_COUNT + 1),
                         [](const auto &p) { return std::string(nembrel_camera_model_at(p.param)->name); });

TEST_P(HostSession, EveryLineReportAndPause)
{
    const nembrel_camera_model &m = *nembrel_camera_model_at(GetParam());
    const std::string name = m.name;
    std::string path = expected::find(NEMBREL_MODEL_EXPECTED_DIRS, name + ".session");
    ASSERT_NE(path, "") << name << ".session is in none of " << NEMBREL_MODEL_EXPECTED_DIRS;
    expected::Session want;
    std::string why;
    ASSERT_TRUE(expected::readSession(path, &want, &why)) << why;
    expected::Lines wantLog;
    const std::string dir = path.substr(0, path.rfind('/'));
    ASSERT_TRUE(expected::readLog(dir, name, {{"PATH", "/dev/hidraw1"}}, &wantLog)) << dir << "/" << name << ".txt";

    simcam_add_device(0x046D, 0xC52B, 1, L"Logitech", nullptr);
    simcam_add_camera(static_cast<simcam_model>(GetParam()), 0xFF00);
    ASSERT_EQ(init(), want.init);
    mark();
    hostSession(m);
    EXPECT_EQ(expected::difference(newTexts(), wantLog), "");
    std::vector<Bytes> reports;
    for (const auto &r : want.reports) {
        reports.push_back(report(static_cast<unsigned char>(r.first), r.second));
    }
    EXPECT_EQ(writes(), reports);
    EXPECT_EQ(pausesMs(), want.pausesMs);
}

} // namespace
