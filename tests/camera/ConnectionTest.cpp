// Selecting, opening (power on, extended mode) and releasing the camera.
#include "CameraFixture.h"
#include "Sleep.h"

#include <algorithm>

#include "Nembrel.h"

// This file's suite: its name picks the area the cases are labelled with (CMakeLists.txt).
using Connection = CameraTest;

namespace {

using Lines = std::vector<std::string>;

// These are the lines logged after a power-on write that succeeded.
const Lines kPowerOnWritten = {"Write 'Power on'", "(debug) Written. Read status ...", "POWER on written."};
// On a failed power-on write, the FAILED line comes after the "Written. Read status" debug line.
const Lines kPowerOnFailed = {"Write 'Power on'", "(debug) Written. Read status ...",
                              "  setPowerOn()   ... Write FAILED!"};

Lines concat(std::initializer_list<Lines> parts)
{
    Lines out;
    for (const Lines &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A second select, with a handle already open, returns 1 without opening again. It logs no path;
// only the entry line and the connected line appear.
TEST_F(Connection, SelectOpensTheChosenPathNonBlockingOnce)
{
    discover(SIMCAM_PANASONIC);
    mark();
    EXPECT_EQ(gHIDWrapper.selHIDDevice(), 1);
    EXPECT_NE(gHIDWrapper.hidDevice, nullptr);
    EXPECT_EQ(simcam_nonblocking(), 1);
    EXPECT_EQ(newTexts(), (Lines{"CHIDWrapperJ::selHIDDevice() entry", "dev path= /dev/hidraw0",
                                 "    Connected to HID port."}));
    hid_device *first = gHIDWrapper.hidDevice;
    EXPECT_EQ(gHIDWrapper.selHIDDevice(), 1);
    EXPECT_EQ(gHIDWrapper.hidDevice, first);
    EXPECT_EQ(simcam_open_count(), 1);
    EXPECT_EQ(newTexts(), (Lines{"CHIDWrapperJ::selHIDDevice() entry", "    Connected to HID port."}));
}

// This path holds a line feed, a tab, an escape and something shaped like a log time stamp.
TEST_F(Connection, ControlCharactersInTheDevicePathAreLoggedAsQuestionMarks)
{
    simcam_add_device(kPanasonicVendor, kPanasonicProduct, 0xFF00, L"Panasonic",
                      "/dev/hid\nFri Dec 11 15:47:30 2026\tforged\x1b[0m");
    ASSERT_EQ(gHIDWrapper.init(), 1);
    mark();
    size_t before = rawLogLines().size();
    // The device is still opened by its real path, and only the logged copy is altered.
    EXPECT_EQ(gHIDWrapper.selHIDDevice(), 1); // opened by its own path, control bytes and all
    EXPECT_EQ(newTexts(), (Lines{"CHIDWrapperJ::selHIDDevice() entry",
                                 "dev path= /dev/hid?Fri Dec 11 15:47:30 2026?forged?[0m",
                                 "    Connected to HID port."}));
    // Exactly three raw lines are added. The line feed in the path did not split the log line, so
    // no extra time-stamped line could appear.
    EXPECT_EQ(rawLogLines().size(), before + 3);
}

// This device matches no camera in the table.
TEST_F(Connection, SelectWithoutAChosenCameraOpensNothing)
{
    simcam_add_device(0x1234, 0x5678, 1, nullptr, nullptr);
    EXPECT_EQ(gHIDWrapper.selHIDDevice(), 0); // never discovered
    // init returns -1 when no listed device is a known camera.
    EXPECT_EQ(gHIDWrapper.init(), -1);
    mark();
    EXPECT_EQ(gHIDWrapper.selHIDDevice(), 0); // discovered nothing
    // The lines are checked only for the second select, taken after mark().
    EXPECT_EQ(newTexts(), (Lines{"CHIDWrapperJ::selHIDDevice() entry",
                                 "   No camera chosen by init(): could not connect to camera HID port!"}));
    EXPECT_EQ(simcam_open_count(), 0);
}

// The tests that run the same for every model.
class ModelConnection : public CameraTest, public ::testing::WithParamInterface<simcam_model> {};

INSTANTIATE_TEST_SUITE_P(EachModel, ModelConnection, ::testing::ValuesIn(everyModel()), modelName);

TEST_P(ModelConnection, FailedSelectThenOpenFindsNoDevice)
{
    simcam_model model = GetParam();
    discover(model);
    // The open fails once, so selHIDDevice returns 0 and leaves no handle. openDevice then fails
    // at the power-on step.
    simcam_fail_opens(1);
    mark();
    EXPECT_EQ(gHIDWrapper.selHIDDevice(), 0);
    EXPECT_EQ(newTexts().back(), "   Could not connect to camera HID port!");
    EXPECT_EQ(gHIDWrapper.openDevice(), 0);
    Lines expected = {"CHIDWrapperJ::openDevice() -  Set power on", "CHIDWrapperJ::setPowerOn()  entry",
                      "setPowerOn() - Device NOT connected"};
    // Only models with full bring-up go on to the extended-mode step after the failed power-on,
    // and it fails too because there is no device.
    if (recordOf(model).bring_up == NEMBREL_BRING_UP_FULL) {
        expected = concat({expected, {" -  Set extended mode on", "setExtended()  ... ",
                                      "setExtended() - Device not connected"}});
    }
    EXPECT_EQ(newTexts(), expected);
    // Nothing is written when there is no handle.
    EXPECT_EQ(simcam_write_count(), 0u);
}

TEST_F(Connection, OpenPanasonicPowersOnDrainsAndSetsExtendedMode)
{
    connect(SIMCAM_PANASONIC);
    EXPECT_EQ(gHIDWrapper.openDevice(), 1);
    EXPECT_EQ(writes(), (std::vector<Bytes>{report(0x01), report(0x13)}));
    // The pauses are 1000 ms after power-on, 500 ms for each of the two drain passes and 1500 ms
    // after the extended-mode write. The first pass reads 0x01 and the second finds nothing.
    EXPECT_EQ(pausesMs(), (std::vector<unsigned long>{1000, 500, 500, 1500}));
    EXPECT_EQ(gHIDWrapper.status, 0x13);
    // powerWasOn stays 0 because the stored status had no power bit when power-on was sent.
    EXPECT_EQ(gHIDWrapper.powerWasOn, 0);
    EXPECT_EQ(newTexts(),
              concat({{"CHIDWrapperJ::openDevice() -  Set power on", "CHIDWrapperJ::setPowerOn()  entry",
                       " Panasonic camera"},
                      kPowerOnWritten,
                      {"  setPowerOn() - Read status", "  setPowerOn() - Buffer read.",
                       "  getStatus()    #status bytes: 64", "  getStatus()    ... Status byte from camera= 0x01",
                       "setPowerOn() - NewStatus : 0x01", "  setPowerOn() - Buffer read.",
                       "  setPowerOn() - Could not read HID status!", " -  Set extended mode on",
                       "setExtended()  ... ", "setExtended()  ... Write 'Extended Mode' 0x13.",
                       "  setExtended()  ... Write OK... Read status...", "  getStatus()    #status bytes: 64",
                       "  getStatus()    ... Status byte from camera= 0x13", "setExtended() - newStatus : 0x13"}}));

    // Brought up already: a second open sends nothing.
    simcam_clear_records();
    // After the first open, the power and extended flags are both 1, so openDevice sends nothing
    // and still returns 1.
    EXPECT_EQ(gHIDWrapper.openDevice(), 1);
    EXPECT_EQ(simcam_write_count(), 0u);
    EXPECT_EQ(gHIDWrapper.powerWasOn, 1);
    EXPECT_EQ(gHIDWrapper.extendedWasOn, 1);
}

TEST_F(Connection, OpenSomiaWritesSixteenBytesAndReadsNothing)
{
    connect(SIMCAM_SOMIA);
    gHIDWrapper.status = 0x03; // the power bit does not stop the Somia model
    EXPECT_EQ(gHIDWrapper.openDevice(), 1);
    // The Somia model sends a 16-byte power-on, makes no drain pass and has no extended step, so
    // one 1000 ms pause is all.
    EXPECT_EQ(writes(), std::vector<Bytes>{report(0x01, 16)});
    EXPECT_EQ(pausesMs(), std::vector<unsigned long>{1000});
    EXPECT_EQ(newTexts(), concat({{"CHIDWrapperJ::openDevice() -  Set power on",
                                   "CHIDWrapperJ::setPowerOn()  entry", " Somia camera"},
                                  kPowerOnWritten}));
    EXPECT_EQ(gHIDWrapper.openDevice(), 1);
    // The stored power bit does not stop a Somia power-on. Each openDevice sends it again, so the
    // second call brings the count to 2.
    EXPECT_EQ(simcam_write_count(), 2u); // sent again on every call
    // The extended-mode exports still reach a Somia camera.
    gHIDWrapper.status = 0;
    EXPECT_EQ(setExtended(), 1);
    // setExtended still sends the two-byte 0x13 report to a Somia camera.
    EXPECT_EQ(writes().back(), report(0x13));
}

// Both model flags cleared by a caller of the exported controller: the power-on says so and falls
// back to the short report.
TEST_F(Connection, PowerOnWithNeitherModelFlagSaysSoAndSendsTheShortReport)
{
    connect(SIMCAM_PANASONIC);
    gHIDWrapper.isPanasonic = 0;
    EXPECT_EQ(gHIDWrapper.setPowerOn(), 1);
    EXPECT_EQ(writes(), std::vector<Bytes>{report(0x01)});
    Lines t = newTexts();
    ASSERT_GE(t.size(), 2u);
    // t[0] is the setPowerOn entry line, and the model line that would follow it is replaced by
    // this warning.
    EXPECT_EQ(t[1], " PROBLEM camera not detected correctly!?");
}

// A stored status with the power bit: only the extended-mode report, unless that bit is on too.
class PanasonicAlreadyPowered : public CameraTest, public ::testing::WithParamInterface<short> {};

// With 0x01 only the power bit is set, so only extended mode is sent. With 0x03 the extended bit
// is set too, so nothing is sent.
INSTANTIATE_TEST_SUITE_P(StoredStatus, PanasonicAlreadyPowered, ::testing::Values(short{0x01}, short{0x03}));

TEST_P(PanasonicAlreadyPowered, SendsNoPowerOn)
{
    connect(SIMCAM_PANASONIC);
    gHIDWrapper.status = GetParam();
    EXPECT_EQ(gHIDWrapper.openDevice(), 1);
    EXPECT_EQ(gHIDWrapper.powerWasOn, 1);
    EXPECT_EQ(writes(), GetParam() == 0x01 ? std::vector<Bytes>{report(0x13)} : std::vector<Bytes>{});
    Lines t = newTexts();
    // The model line is followed directly by the extended-mode line, with no power-on lines
    // between them.
    EXPECT_EQ(t[2], " Panasonic camera");
    EXPECT_EQ(t[3], " -  Set extended mode on");
}

// No connect() here. A stored status with bit 0x02 makes setExtended return 0 and set
// extendedWasOn before the device is looked at, for both values of the Somia flag.
TEST_F(Connection, ExtendedModeAlreadyOnComesBeforeTheDeviceTest)
{
    for (int somia : {0, 1}) {
        gHIDWrapper.isSomia = static_cast<unsigned char>(somia);
        gHIDWrapper.extendedWasOn = 0;
        gHIDWrapper.status = 0x02;
        mark();
        EXPECT_EQ(setExtended(), 0);
        EXPECT_EQ(gHIDWrapper.extendedWasOn, 1);
        EXPECT_EQ(newTexts(), Lines{"setExtended()  ... "});
    }
    // With the bit clear, the same call reaches the device test and logs that no device is
    // connected.
    gHIDWrapper.status = 0;
    EXPECT_EQ(setExtended(), 0);
    EXPECT_EQ(newTexts(), (Lines{"setExtended()  ... ", "setExtended() - Device not connected"}));
}

struct PowerFailCase {
    int failures;
    simcam_model model;
};

void PrintTo(const PowerFailCase &c, std::ostream *os) { *os << c.failures << (c.model == SIMCAM_SOMIA ? " failures, Somia" : " failures, Panasonic"); }


class PowerOnRetries : public CameraTest, public ::testing::WithParamInterface<PowerFailCase> {};

TEST_P(PowerOnRetries, CloseWaitReopenWaitAndTryAgain)
{
    const PowerFailCase &c = GetParam();
    bool somia = c.model == SIMCAM_SOMIA;
    connect(c.model);
    simcam_fail_writes(c.failures);
    // setPowerOn returns 1 for Panasonic and 0 for Somia in every row here, however many writes
    // failed.
    EXPECT_EQ(gHIDWrapper.setPowerOn(), somia ? 0 : 1);
    ASSERT_NE(gHIDWrapper.hidDevice, nullptr);
    // At most five attempts are made. Six armed failures give five failed writes and no successful
    // one, while one failure gives one failed write and then a successful second write.
    int failed = std::min(c.failures, 5);
    // Each failed write is followed by a reopen, so connect()'s open plus one per failure gives
    // the open count. Only one handle stays open, and it is non-blocking again.
    EXPECT_EQ(simcam_open_count(), 1 + failed);
    EXPECT_EQ(simcam_handles_open(), 1);
    EXPECT_EQ(simcam_nonblocking(), 1);

    int attempts = std::min(c.failures + 1, 5);
    std::vector<Bytes> expectedWrites(static_cast<size_t>(attempts), report(0x01, somia ? 16 : 2));
    EXPECT_EQ(writes(), expectedWrites);

    Lines expected = {"CHIDWrapperJ::setPowerOn()  entry", somia ? " Somia camera" : " Panasonic camera"};
    std::vector<unsigned long> pauses;
    for (int i = 0; i < failed; ++i) {
        expected = concat({expected, kPowerOnFailed});
        // Each failure adds two 2000 ms waits, one around the close and one around the reopen.
        pauses.insert(pauses.end(), {2000, 2000});
    }
    if (failed < 5) {
        expected = concat({expected, kPowerOnWritten});
    }
    // The 1000 ms pause after power-on comes even after five failures.
    pauses.push_back(1000);
    if (!somia) {
        expected.push_back("  setPowerOn() - Read status");
    }
    Lines t = newTexts();
    ASSERT_GE(t.size(), expected.size());
    EXPECT_EQ(Lines(t.begin(), t.begin() + static_cast<long>(expected.size())), expected);
    std::vector<unsigned long> p = pausesMs();
    ASSERT_GE(p.size(), pauses.size());
    EXPECT_EQ(std::vector<unsigned long>(p.begin(), p.begin() + static_cast<long>(pauses.size())), pauses);
    if (failed == 5) {
        EXPECT_EQ(t.size(), expected.size()); // no status read after five failures
        EXPECT_EQ(p.size(), pauses.size());
        // After five failures the clock reads 5 × (2000 + 2000) ms + 1000 ms = 21000 ms, which is
        // 21000000000 ns, with no drain pass after it.
        EXPECT_EQ(simcam_clock_ns(), 21000000000ULL);
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, PowerOnRetries,
                         ::testing::Values(PowerFailCase{1, SIMCAM_PANASONIC}, PowerFailCase{2, SIMCAM_PANASONIC},
                                           PowerFailCase{3, SIMCAM_PANASONIC}, PowerFailCase{4, SIMCAM_PANASONIC},
                                           PowerFailCase{5, SIMCAM_PANASONIC}, PowerFailCase{6, SIMCAM_PANASONIC},
                                           PowerFailCase{1, SIMCAM_SOMIA}, PowerFailCase{5, SIMCAM_SOMIA}));

TEST_P(ModelConnection, UnpluggedCameraWhoseReopenFails)
{
    simcam_model model = GetParam();
    connect(model);
    // With the camera unplugged, the power-on write fails and the reopen fails as well.
    simcam_unplug();
    EXPECT_EQ(gHIDWrapper.openDevice(), 0); // no camera open at the end
    EXPECT_EQ(gHIDWrapper.hidDevice, nullptr);
    // Only one 2000 ms wait happens, because the failed reopen ends the retries before the second
    // wait.
    EXPECT_EQ(pausesMs(), std::vector<unsigned long>{2000});
    Lines expected = concat({{"CHIDWrapperJ::openDevice() -  Set power on", "CHIDWrapperJ::setPowerOn()  entry",
                              recordOf(model).log_power_on},
                             kPowerOnFailed,
                             {"unable to open device", ""}});
    if (recordOf(model).bring_up == NEMBREL_BRING_UP_FULL) {
        expected = concat({expected, {" -  Set extended mode on", "setExtended()  ... ",
                                      "setExtended() - Device not connected"}});
    }
    EXPECT_EQ(newTexts(), expected);
    // With no handle, release reads no status, sends no report and still closes the log.
    EXPECT_EQ(unselect(), 0);
    EXPECT_EQ(newTexts(), (Lines{"CHIDWrapperJ::unselectHIDDevice()... power off  and release sreources",
                                 "  getStatus()   - device NOT connected!",
                                 "  unselectHIDDevice()... device not connected(?). Device NOT released.",
                                 "Close logfile."}));
}

TEST_F(Connection, ReopenWithoutAChosenEntryCountsAsFailed)
{
    connect(SIMCAM_PANASONIC);
    // Clearing the chosen entry makes the reopen after the failed write fail. The handle ends
    // null, and no open is made beyond connect()'s.
    gHIDWrapper.selDevice = nullptr;
    simcam_fail_writes(1);
    EXPECT_EQ(gHIDWrapper.setPowerOn(), 1);
    EXPECT_EQ(gHIDWrapper.hidDevice, nullptr);
    EXPECT_EQ(simcam_open_count(), 1);
}

TEST_F(Connection, DrainLoopWorksOffTheBacklogTwoAtATime)
{
    connect(SIMCAM_PANASONIC);
    simcam_set_answers(0);
    for (int s : {0xA1, 0xA2, 0xA3, 0xA4, 0xA5}) {
        // These are five queued reports of 8 bytes each, with the camera's own answers turned off.
        queueStatus(static_cast<unsigned char>(s), 8);
    }
    EXPECT_EQ(gHIDWrapper.setPowerOn(), 1);
    // Each drain pass reads one report as its buffer and one more through getStatus, so 0xA1 and
    // 0xA3 go unlogged while 0xA2 and 0xA4 are logged. The fifth report, 0xA5, is taken by the
    // third pass's buffer read.
    EXPECT_EQ(gHIDWrapper.status, 0xA4);
    EXPECT_EQ(simcam_queued(), 0u);
    EXPECT_EQ(pausesMs(), (std::vector<unsigned long>{1000, 500, 500, 500, 500}));
    Lines t = newTexts();
    // This skips the five lines before the drain: the entry line, the model line and the three
    // power-on lines.
    Lines tail(t.begin() + 5, t.end());
    EXPECT_EQ(tail, (Lines{"  setPowerOn() - Read status", "  setPowerOn() - Buffer read.",
                           "  getStatus()    #status bytes: 8", "  getStatus()    ... Status byte from camera= 0xa2",
                           "setPowerOn() - NewStatus : 0xa2", "  setPowerOn() - Buffer read.",
                           "  getStatus()    #status bytes: 8", "  getStatus()    ... Status byte from camera= 0xa4",
                           "setPowerOn() - NewStatus : 0xa4", "  setPowerOn() - Buffer read.",
                           "  setPowerOn() - Could not read HID status!", "  setPowerOn() - Buffer read.",
                           "  setPowerOn() - Could not read HID status!"}));
}

TEST_F(Connection, DrainLoopStopsOnAFailedRead)
{
    connect(SIMCAM_PANASONIC);
    simcam_fail_reads(1);
    EXPECT_EQ(gHIDWrapper.setPowerOn(), 1);
    // A failed buffer read ends the drain after its first pass, before any 500 ms pause.
    EXPECT_EQ(pausesMs(), std::vector<unsigned long>{1000});
    Lines t = newTexts();
    Lines tail(t.end() - 5, t.end());
    // Even after the failed buffer read, getStatus reads a status of 0x00 in this pass.
    EXPECT_EQ(tail, (Lines{"  setPowerOn() - Read status", "  setPowerOn() - Unable to read buffer",
                           "  getStatus()    #status bytes: 64", "  getStatus()    ... Status byte from camera= 0x00",
                           "setPowerOn() - NewStatus : 0x00"}));
}

// A camera that sends its status faster than the drain loop reads it (two reports each 0.5 s)
// never empties the queue: the loop stops after 32 passes and the bring-up goes on.
class StreamingCamera : public CameraTest, public ::testing::WithParamInterface<unsigned> {};

// The rates are reports per second, from slower to far faster than two reports per half second.
INSTANTIATE_TEST_SUITE_P(ReportsASecond, StreamingCamera, ::testing::Values(5u, 100u, 100000u));

TEST_P(StreamingCamera, DrainLoopEnds)
{
    std::vector<unsigned long> pauses{1000};
    // 1000 ms + 32 × 500 ms + 1500 ms gives 18500 ms.
    pauses.insert(pauses.end(), 32, 500);
    pauses.push_back(1500);
    connect(SIMCAM_PANASONIC);
    simcam_stream_status(GetParam());
    EXPECT_EQ(NEMBREL_JNI(openDevice)(nullptr, nullptr), 1);
    EXPECT_EQ(pausesMs(), pauses); // 18.5 s in all
    EXPECT_EQ(writes(), (std::vector<Bytes>{report(0x01), report(0x13)}));
    EXPECT_EQ(simcam_state(), 0x13);
    // Each pass's getStatus meets only the backlog's oldest report, so the stored status stays
    // 0x01 while the camera's own state has become 0x13.
    EXPECT_EQ(gHIDWrapper.status, 0x01); // the backlog's oldest report, sent before the 0x13
    EXPECT_GT(simcam_queued(), 0u); // still streaming: the loop gave up, the queue never emptied
    Lines t = newTexts();
    // All 32 passes log one buffer read and one new status of 0x01.
    EXPECT_EQ(std::count(t.begin(), t.end(), "  setPowerOn() - Buffer read."), 32);
    EXPECT_EQ(std::count(t.begin(), t.end(), "setPowerOn() - NewStatus : 0x01"), 32);
}

// Like hidraw, the simulated camera keeps at most 64 input reports for a reader that does not
// read: a second of 1000 reports leaves 64 queued, the later ones lost.
TEST_F(Connection, AStreamingCameraKeepsNoMoreReportsThanHidraw)
{
    connect(SIMCAM_PANASONIC);
    simcam_stream_status(1000);
    msleep(1000);
    // One second at 1000 reports per second would queue 1000 reports, but only 64 stay queued.
    EXPECT_EQ(simcam_queued(), 64u);
}

struct ExtendedFailure {
    // The test's label, which the name generator also uses as the test name.
    const char *name;
    const wchar_t *error;
    bool failWrite;
    // The last log lines expected. Only the end of the log is compared.
    Lines tail;
    bool setsError = true; // false: the simulated camera's own text, as hidraw's
};

void PrintTo(const ExtendedFailure &c, std::ostream *os) { *os << c.name; }

class ExtendedModeFailure : public CameraTest, public ::testing::WithParamInterface<ExtendedFailure> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtendedModeFailure,
    ::testing::Values(
        ExtendedFailure{"WriteFails",
                        L"hid_write: Broken pipe",
                        true,
                        {"  setExtended()  ... Write FAILED! Error reported was: hid_write: Broken pipe"}},
        ExtendedFailure{"WriteFailsWithTheSimulatedText",
                        nullptr,
                        true,
                        {"  setExtended()  ... Write FAILED! Error reported was: hid_write: Broken pipe"},
                        false},
        // An error text cannot end the line or reach the terminal that shows the log.
        ExtendedFailure{
            "ErrorTextWithControls",
            L"Broken\nFri Dec 11 15:47:30 2026\tforged\x1b[0m\r",
            true,
            {"  setExtended()  ... Write FAILED! Error reported was: Broken?Fri Dec 11 15:47:30 2026?forged?[0m?"}},
        ExtendedFailure{
            "NoErrorText", nullptr, true, {"  setExtended()  ... Write FAILED! Error reported was: (null)"}},
        ExtendedFailure{
            "NoAnswer",
            L"",
            false,
            {"  setExtended()  ... Write OK... Read status...", "setExtended() - Could not read HID status!"}}),
    [](const auto &p) { return std::string(p.param.name); });

// setExtended returns 1 whether the write fails or the write succeeds and the status read finds
// nothing.
TEST_P(ExtendedModeFailure, IsLoggedAndCountsAsWritten)
{
    const ExtendedFailure &c = GetParam();
    connect(SIMCAM_PANASONIC);
    simcam_set_answers(0);
    if (c.setsError) {
        // An error of nullptr is logged as "(null)". L"" in the NoAnswer row never shows, because
        // its write succeeds.
        simcam_set_error(c.error);
    }
    if (c.failWrite) {
        simcam_fail_writes(1);
    }
    EXPECT_EQ(gHIDWrapper.setExtended(), 1);
    Lines t = newTexts();
    ASSERT_GE(t.size(), c.tail.size());
    EXPECT_EQ(Lines(t.end() - static_cast<long>(c.tail.size()), t.end()), c.tail);
    // The 1500 ms pause follows only a successful write. A failed write returns before any wait.
    EXPECT_EQ(pausesMs(), c.failWrite ? std::vector<unsigned long>{} : std::vector<unsigned long>{1500});
}

TEST_F(Connection, LongErrorTextsAreCutToTheLine)
{
    connect(SIMCAM_PANASONIC);
    std::wstring longText(5000, L'e');
    simcam_set_error(longText.c_str());
    simcam_fail_writes(1);
    gHIDWrapper.setExtended();
    std::string prefix = "  setExtended()  ... Write FAILED! Error reported was: ";
    std::string line = newTexts().back();
    // The 5000-character error is cut so the logged line is 1023 characters, filled with 'e' after
    // the prefix.
    EXPECT_EQ(line.size(), 1023u);
    EXPECT_EQ(line, prefix + std::string(1023 - prefix.size(), 'e'));
}

TEST_P(ModelConnection, UnselectSendsTheReleaseReportAndClosesTheLog)
{
    simcam_model model = GetParam();
    connect(model);
    gHIDWrapper.status = 0x13;
    queueStatus(0x17);
    // Release first reads the status, here the queued 0x17. It then logs the path, sends 0x02 in
    // the model's release length and pauses 1000 ms. Finally it closes the handle, zeroes the
    // status and closes the log.
    EXPECT_EQ(unselect(), 0);
    EXPECT_EQ(writes(), std::vector<Bytes>{report(0x02, recordOf(model).release_length)});
    EXPECT_EQ(pausesMs(), std::vector<unsigned long>{1000});
    EXPECT_EQ(gHIDWrapper.hidDevice, nullptr);
    EXPECT_EQ(gHIDWrapper.status, 0);
    EXPECT_EQ(simcam_handles_open(), 0);
    EXPECT_EQ(fpLOGFILEUI, nullptr);
    // "sreources" is logged exactly so and must match character for character.
    EXPECT_EQ(newTexts(), (Lines{"CHIDWrapperJ::unselectHIDDevice()... power off  and release sreources",
                                 "  getStatus()    #status bytes: 64",
                                 "  getStatus()    ... Status byte from camera= 0x17", "dev path= /dev/hidraw0",
                                 "  unselectHIDDevice()... HID_write", "  unselectHIDDevice()... hid_close_PM",
                                 "  unselectHIDDevice() end", "Close logfile."}));
    // A second release finds nothing and closes nothing.
    EXPECT_EQ(unselect(), 0);
    // The records were not cleared, so the count still holds only the first release's report.
    EXPECT_EQ(simcam_write_count(), 1u);
}

// An init that finds no camera forgets the chosen entry but not the open handle: the release
// still closes it, and names no path rather than a freed one.
TEST_F(Connection, ReleaseAfterAnInitThatFoundNoCameraNamesNoPath)
{
    connect(SIMCAM_PANASONIC);
    simcam_unplug();
    // init runs after the unplug and finds no camera.
    gHIDWrapper.init();
    ASSERT_EQ(gHIDWrapper.selDevice, nullptr);
    ASSERT_NE(gHIDWrapper.hidDevice, nullptr);
    mark();
    EXPECT_EQ(unselect(), 0);
    EXPECT_EQ(gHIDWrapper.hidDevice, nullptr);
    EXPECT_EQ(simcam_handles_open(), 0);
    Lines got = newTexts();
    EXPECT_NE(std::find(got.begin(), got.end(), "dev path= (none)"), got.end());
}

TEST_F(Connection, ReleaseGoesOnAfterAFailedWriteAndAThrowingClose)
{
    connect(SIMCAM_PANASONIC);
    simcam_fail_writes(1);
    simcam_close_throws(1);
    simcam_set_error(L"gone");
    // The JNI export is called by its full name. Release returns 0 and clears the handle even
    // after a failed power-off write and a close that threw; both failures are logged.
    EXPECT_EQ(Java_rizever_1client_1imaging_cam_HIDWrapperW_unselect(nullptr, nullptr), 0);
    EXPECT_EQ(gHIDWrapper.hidDevice, nullptr);
    EXPECT_EQ(newTexts(), (Lines{"CHIDWrapperJ::unselectHIDDevice()... power off  and release sreources",
                                 "dev path= /dev/hidraw0", "  unselectHIDDevice()... HID_write",
                                 "  Write FAILED (Power Off)! Error reported was: gone",
                                 "  unselectHIDDevice()... hid_close_PM",
                                 "  FAILED to close hid_close/close_PM. Error reported was: gone",
                                 "  unselectHIDDevice() end", "Close logfile."}));
}

TEST_F(Connection, UnloadClosesWithoutAReport)
{
    connect(SIMCAM_SOMIA);
    // Unload sends no release report, closes the handle, pauses 500 ms and closes the log.
    EXPECT_EQ(Java_rizever_1client_1imaging_cam_HIDWrapperW_unloadHID(nullptr, nullptr), 0);
    EXPECT_EQ(simcam_write_count(), 0u);
    EXPECT_EQ(simcam_handles_open(), 0);
    EXPECT_EQ(pausesMs(), std::vector<unsigned long>{500});
    EXPECT_EQ(newTexts(), (Lines{"CHIDWrapperJ::unloadHID() entry", "  ... device unloaded", "Close logfile."}));

    char buf[256];
    // The first unload closed the log, so it is reopened here for the lines of the second unload
    // to be read.
    LogFileUI::init(buf);
    mark();
    simcam_clear_records();
    EXPECT_EQ(Java_rizever_1client_1imaging_cam_HIDWrapperW_unloadHID(nullptr, nullptr), 0);
    EXPECT_EQ(pausesMs(), std::vector<unsigned long>{500});
    // With no device left, the status read logs that none is connected, and the 500 ms pause still
    // comes.
    EXPECT_EQ(newTexts(), (Lines{"CHIDWrapperJ::unloadHID() entry", "  getStatus()   - device NOT connected!",
                                 "  ... device unloaded", "Close logfile."}));
}

TEST_F(Connection, ThrowingCloseInUnloadIsCaught)
{
    connect(SIMCAM_PANASONIC);
    simcam_close_throws(1);
    simcam_set_error(nullptr);
    EXPECT_EQ(gHIDWrapper.unloadHID(), 0);
    EXPECT_EQ(gHIDWrapper.hidDevice, nullptr);
    Lines t = newTexts();
    // t[0] is the entry line. The throw from close is caught, and the null error text is logged as
    // "(null)".
    EXPECT_EQ(t[1], "  FAILED to close hid_close/close_PM. Error reported was: (null)");
}

TEST_F(Connection, AfterReleaseTheSameCameraOpensAgainWithoutInit)
{
    connect(SIMCAM_PANASONIC);
    EXPECT_EQ(unselect(), 0);
    size_t logged = rawLogLines().size();
    // Release kept the chosen entry, so select and open succeed again without init. That makes a
    // second open in all.
    EXPECT_EQ(selectDevice(), 1);
    EXPECT_EQ(openDevice(), 1);
    EXPECT_NE(gHIDWrapper.hidDevice, nullptr);
    EXPECT_EQ(simcam_open_count(), 2);
    // The log closed by the release stays closed, so these calls add no lines.
    EXPECT_EQ(rawLogLines().size(), logged); // the log stays closed
}

} // namespace
