// A camera pulled out and plugged back in, as the kernel has it: the handle opened before is
// dead for good (every read and write fails, also once the camera is back), and the camera that
// comes back is a new device that the host must open anew. Then the unplug sweep of
// UnplugSweep.h on the simulated camera, against the transcript the real-stack test checks too.
#include "CameraFixture.h"

#include "ExpectedLog.h"
#include "Nembrel.h"
#include "UnplugSweep.h"
#include "camera-model.h"

#include <hidapi.h>

#include <algorithm>

#include <unistd.h>

// This file's suite: its name picks the area the cases are labelled with (CMakeLists.txt).
using Replug = CameraTest;

namespace {

using Lines = std::vector<std::string>;

TEST_F(Replug, HandleFromBeforeAnUnplugStaysDeadAfterTheCameraIsBack)
{
    simcam_add_camera(SIMCAM_PANASONIC, 0xFF00);
    ASSERT_EQ(init(), 1);
    ASSERT_EQ(selectDevice(), 1);
    ASSERT_EQ(openDevice(), 1);
    simcam_unplug();
    simcam_plug();
    simcam_clear_records();
    mark();
    // The library's handle still holds the old node: the camera comes back under another.
    hid_device_info *list = hid_enumerate(0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->path, "/dev/hidraw1");
    hid_free_enumeration(list);

    // The library keeps its handle across discovery and selection: nothing reaches the camera.
    EXPECT_EQ(init(), 1);
    EXPECT_EQ(selectDevice(), 1);
    EXPECT_EQ(openDevice(), 1); // the stored status says powered on and extended: nothing written
    EXPECT_EQ(toggleLight(), 0);
    EXPECT_EQ(getStatus(), -1);
    EXPECT_EQ(simcam_state(), 0x00) << "the camera came back powered off and stays so";
    ASSERT_EQ(simcam_write_count(), 1u);
    EXPECT_EQ(simcam_write_delivered(0), 0);
    Lines texts = newTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "  Write FAILED! Error reported was: No such device"), texts.end());

    // The recovery: a release, then the camera found, selected and opened anew.
    EXPECT_EQ(unselect(), 0);
    EXPECT_EQ(simcam_handles_open(), 0);
    EXPECT_EQ(init(), 1);
    EXPECT_EQ(selectDevice(), 1);
    EXPECT_EQ(openDevice(), 1);
    EXPECT_EQ(toggleLight(), 2);
    EXPECT_EQ(simcam_state(), 0x03) << "powered on, extended, light toggled off";
    EXPECT_EQ(unselect(), 0);
}

// A reset (the test kit's attach) is a new camera too; a handle's close still counts right.
TEST_F(Replug, ResetLeavesOldHandlesDeadAndUncounted)
{
    simcam_add_camera(SIMCAM_SOMIA, 0xFF00);
    ASSERT_EQ(init(), 1001);
    ASSERT_EQ(selectDevice(), 1);
    simcam_reset();
    simcam_add_camera(SIMCAM_SOMIA, 0xFF00);
    EXPECT_EQ(NEMBREL_JNI(save)(nullptr, nullptr), 1);
    EXPECT_EQ(getStatus(), -1);
    EXPECT_EQ(simcam_saves(), 0);
    EXPECT_EQ(unselect(), 0);
    EXPECT_EQ(simcam_handles_open(), 0);
    EXPECT_EQ(simcam_close_count(), 1);
}

// The simulated camera in the rig of the sweep: the library reset in the test's folder, the
// camera's device calls and the reports it took read back from the simulation.
class SimulatedRig : public sweep::Rig {
public:
    std::string start(bool somia, int n) override
    {
        unlink("HIDWrapperJ.log");
        freshLibrary();
        simcam_add_camera(somia ? SIMCAM_SOMIA : SIMCAM_PANASONIC, 0xFF00);
        simcam_unplug_before_call(n);
        return cameraPath();
    }
    bool pluggedIn() override { return simcam_unplugged() == 0; }
    void unplug() override { simcam_unplug(); }
    std::string plugIn() override
    {
        simcam_plug();
        return cameraPath();
    }
    int deviceCalls() override { return static_cast<int>(simcam_device_calls()); }
    Lines received() override
    {
        Lines out;
        for (size_t i = 0; i < simcam_write_count(); ++i) {
            size_t n = 0;
            const unsigned char *bytes = simcam_write_at(i, &n);
            if (simcam_write_delivered(i) != 0) {
                char line[16 + 3 * 64];
                camera_report_line(line, sizeof line, bytes, n);
                out.push_back(line);
            }
        }
        return out;
    }
    void finish() override { simcam_unplug(); }

private:
    static std::string cameraPath()
    {
        hid_device_info *list = hid_enumerate(0, 0);
        std::string path = list != nullptr ? list->path : "";
        hid_free_enumeration(list);
        return path;
    }
};

class UnplugSweep : public CameraTest, public ::testing::WithParamInterface<bool> {};

// The simulated camera's transcript is the one the real stack must give (realstack/cases:
// the sweep cases check theirs against the same file).
TEST_P(UnplugSweep, MatchesTheRealStacksTranscript)
{
    bool somia = GetParam();
    SimulatedRig rig;
    Lines got = sweep::sweep(rig, somia);
    Lines want;
    ASSERT_TRUE(expected::readLog(NEMBREL_EXPECTED_LOGS, sweep::expectedName(somia), {{"MAKER", "Panasonic"}}, &want));
    EXPECT_EQ(expected::difference(got, want), "");
    if (const char *dump = getenv("NEMBREL_SWEEP_DUMP")) {
        FILE *f = fopen((std::string(dump) + "/" + sweep::expectedName(somia) + ".txt").c_str(), "w");
        ASSERT_NE(f, nullptr);
        for (const std::string &l : got) {
            fprintf(f, "%s\n", l.c_str());
        }
        fclose(f);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, UnplugSweep, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "Somia" : "Panasonic"; });

} // namespace
