// Shared set-up for the camera tests: a fresh log in a directory of the test's own, a fresh
// simulated camera and a controller put back into its just-loaded state.
#ifndef TESTS_CAMERA_FIXTURE_H
#define TESTS_CAMERA_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CHIDWrapperJ.h"
#include "CameraModels.h"
#include "LogFileUI.h"
#include "SimCamera.h"

// The JNI exports, called here without a JVM: all but getSerialNumber ignore their arguments.
#include "NembrelJni.h"

// One report as written: report ID included.
using Bytes = std::vector<unsigned char>;

// The report 0x00, cmd, zeros..., `length` bytes long.
Bytes report(unsigned char cmd, size_t length = 2);
std::vector<Bytes> writes();
std::vector<unsigned long> pausesMs();

// Every model of the table, for the tests that run for each; its record; its name for a test's.
std::vector<simcam_model> everyModel();
const nembrel_camera_model &recordOf(simcam_model model);
std::string modelName(const ::testing::TestParamInfo<simcam_model> &p);

// The log file's lines, raw, and their texts with the time stamp taken off. A line that
// carries no time stamp (the rest of a text holding a line feed) is given as it stands.
std::vector<std::string> rawLogLines(const std::string &path = "HIDWrapperJ.log");
std::vector<std::string> logTexts(const std::string &path = "HIDWrapperJ.log");
// A file's bytes, and a file made of the given bytes.
std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &content);

// A fresh simulated camera bench and the controller as after the library's load, with a log
// opened afresh in the working directory.
void freshLibrary();

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Texts logged since SetUp or the last call of mark().
    std::vector<std::string> newTexts();
    void mark();

    // A camera of the model, the only HID device, found by init().
    void discover(simcam_model model);
    // The same camera selected too (open, not powered on), with the records and the log's mark
    // cleared.
    void connect(simcam_model model);
    void queueStatus(unsigned char s, size_t length = 64);

    std::string dir_;
    std::string oldCwd_;
    size_t mark_ = 0;
};

#endif
