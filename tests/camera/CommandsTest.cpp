// The camera commands: the bytes each one sends from the stored status, its lines, its result.
#include "CameraFixture.h"

#include "Nembrel.h"

#include <dlfcn.h>

#include <stdexcept>

// This file's suite: its name picks the area the cases are labelled with (CMakeLists.txt).
using Commands = CameraTest;

// While gWritesSayNothing is set, a write reaches the camera but reports 0 bytes written: only a
// negative result is hidapi's failure.
// While gHidThrows is set, a write or a read throws, as a stand-in for hidapi that throws would.
namespace {
// Each test that sets this flag clears it straight after the one call under test, so the later
// writes in that case and in other tests see the real count.
bool gWritesSayNothing = false;
// This flag is set only around a single call, so the check of the next call that follows it runs
// with the real hidapi functions.
bool gHidThrows = false;
} // namespace

// This definition takes the place of hidapi's hid_write in the test binary. The real function is
// looked up once with RTLD_NEXT on the first call, and every write is passed on to it unless
// gHidThrows is set.
extern "C" int hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    static auto next = reinterpret_cast<int (*)(hid_device *, const unsigned char *, size_t)>(
        dlsym(RTLD_NEXT, NEMBREL_HID_SYMBOL(hid_write)));
    // The throw comes before the write is passed on, so the simulated camera records no write for
    // a call that threw.
    if (gHidThrows) {
        throw std::runtime_error("hid_write threw");
    }
    const int r = next(dev, data, length);
    // Only a count of zero or more is turned into 0. A negative result, which is hidapi's failure,
    // is returned unchanged, so a write made to fail by simcam_fail_writes still counts as failed.
    return gWritesSayNothing && r >= 0 ? 0 : r;
}

// This read hook works like the write hook: the real hid_read is resolved once, and it is skipped
// only while gHidThrows is set.
extern "C" int hid_read(hid_device *dev, unsigned char *data, size_t length)
{
    static auto next = reinterpret_cast<int (*)(hid_device *, unsigned char *, size_t)>(
        dlsym(RTLD_NEXT, NEMBREL_HID_SYMBOL(hid_read)));
    if (gHidThrows) {
        throw std::runtime_error("hid_read threw");
    }
    return next(dev, data, length);
}

namespace {

using Lines = std::vector<std::string>;

struct ToggleCase {
    // The status put into gHIDWrapper.status before the command. Its bit 0x10 decides whether the
    // light counts as on, and its bit 0x04 decides the same for zoom.
    short stored;
    unsigned char light;   // byte sent by the light toggle
    unsigned char zoom;    // byte sent by the zoom toggle
    unsigned char resume;  // byte sent by resume
};

// gtest uses this to name the parameter in a failure message, so the message shows the stored
// status rather than raw bytes.
void PrintTo(const ToggleCase &c, std::ostream *os) { *os << "stored status " << c.stored; }


class ToggleTable : public CameraTest, public ::testing::WithParamInterface<ToggleCase> {};

// The result 2 is the length of the two-byte report. A toggle returns the write's own result, as
// AWriteThatReportsNoBytesIsNoFailure also shows.
TEST_P(ToggleTable, LightToggle)
{
    const ToggleCase &c = GetParam();
    connect(SIMCAM_PANASONIC);
    // With answers turned off, the status read after the toggle can find only the queued 0x42.
    // That is why every case ends with the new status 0x42, whatever was stored.
    simcam_set_answers(0);
    queueStatus(0x42);
    gHIDWrapper.status = c.stored;
    // Stored 0x13 has 0x10 set, so the light counts as on and the table expects the low nibble
    // 0x03. Stored 0xE0 has 0x10 clear, so the table expects 0xE0 with 0x10 set, which is 0xF0.
    bool on = (c.stored & 0x10) != 0;
    EXPECT_EQ(NEMBREL_JNI(toggleLight)(nullptr, nullptr), 2);
    EXPECT_EQ(writes(), std::vector<Bytes>{report(c.light)});
    EXPECT_EQ(pausesMs(), std::vector<unsigned long>{1000});
    // lightWasOn records the state read before the toggle, not the state after it.
    EXPECT_EQ(gHIDWrapper.lightWasOn, on ? 1 : 0);
    // The expected line mixes "off" and "On" and prints the sent byte in upper-case hex but the
    // stored status in lower-case hex, exactly as the log writes them.
    char line[128];
    snprintf(line, sizeof line, "  toggleLight()  ... Write Light %s (0x%02X). Curr Status = 0x%02x",
             on ? "off" : "On", c.light, static_cast<unsigned>(c.stored));
    EXPECT_EQ(newTexts(), (Lines{"toggleLight()  ... ",
                                 on ? "  statusLight()  ... Light is ON" : "  statusLight()  ... Light is OFF", line,
                                 "  toggleLight()  ... Read status", "  getStatus()    #status bytes: 64",
                                 "  getStatus()    ... Status byte from camera= 0x42",
                                 "toggleLight()  - New status : 0x42"}));
}

TEST_P(ToggleTable, ZoomToggle)
{
    const ToggleCase &c = GetParam();
    connect(SIMCAM_PANASONIC);
    simcam_set_answers(0);
    queueStatus(0x42);
    gHIDWrapper.status = c.stored;
    // The zoom byte follows bit 0x04 of the stored status. When the bit is clear, the table
    // expects it set, e.g. 0xE0 gives 0xE4. When it is set, the table expects stored AND 0x1B,
    // e.g. 0xF5 gives 0x11 and 0x1D gives 0x19.
    bool on = (c.stored & 0x04) != 0;
    // This calls the plain export rather than the JNI one, and zoom pauses 800 ms where the light
    // pauses 1000 ms.
    EXPECT_EQ(toggleZoom(), 2);
    EXPECT_EQ(writes(), std::vector<Bytes>{report(c.zoom)});
    EXPECT_EQ(pausesMs(), std::vector<unsigned long>{800});
    EXPECT_EQ(gHIDWrapper.zoomWasOn, on ? 1 : 0);
    char line[128];
    // Only the "on" form of the zoom line has two spaces before "Curr Status".
    snprintf(line, sizeof line,
             on ? "...  Write Zoom off (0x%02x). Curr Status = 0x%02x" : "...  Write Zoom on (0x%02x).  Curr Status = 0x%02x",
             c.zoom, static_cast<unsigned>(c.stored));
    EXPECT_EQ(newTexts(), (Lines{"  toggleZoom() ...", line, "  getStatus()    #status bytes: 64",
                                 "  getStatus()    ... Status byte from camera= 0x42",
                                 "toggleZoom() - New status : 0x42"}));
}

TEST_P(ToggleTable, ResumeAndItsStatusRead)
{
    const ToggleCase &c = GetParam();
    connect(SIMCAM_PANASONIC);
    simcam_set_answers(0);
    gHIDWrapper.status = c.stored;
    EXPECT_EQ(resume(), 1);
    // Every resume byte in the table is the stored status with 0x08 set, e.g. 0x13 gives 0x1B.
    // When 0x08 is already set, as in 0x19 or 0x1D, the byte sent is the stored value itself.
    EXPECT_EQ(writes(), std::vector<Bytes>{report(c.resume)});
    EXPECT_TRUE(pausesMs().empty());
    EXPECT_TRUE(newTexts().empty()); // nothing was waiting for the status read
}

// The name generator turns each stored status into a test name such as "Status13". Sixteen bytes
// hold "Status" plus two hex digits with room to spare.
INSTANTIATE_TEST_SUITE_P(StoredStatus, ToggleTable,
                         ::testing::Values(ToggleCase{0x00, 0x10, 0x04, 0x08}, ToggleCase{0x13, 0x03, 0x17, 0x1B},
                                           ToggleCase{0x15, 0x05, 0x11, 0x1D}, ToggleCase{0x11, 0x01, 0x15, 0x19},
                                           ToggleCase{0xF5, 0x05, 0x11, 0xFD}, ToggleCase{0xE0, 0xF0, 0xE4, 0xE8},
                                           // Light off keeps the freeze bit: 0x19 gives 0x09.
                                           ToggleCase{0x19, 0x09, 0x1D, 0x19},
                                           // So does zoom off: 0x1D gives 0x19.
                                           ToggleCase{0x1D, 0x0D, 0x19, 0x1D}),
                         [](const auto &p) {
                             char name[16];
                             snprintf(name, sizeof name, "Status%02X", static_cast<unsigned>(p.param.stored));
                             return std::string(name);
                         });

// A status read that finds nothing leaves gHIDWrapper.status at 0x13. The second light toggle
// therefore computes the same 0x03 again instead of switching the light back on.
TEST_F(Commands, ToggleWhoseStatusReadFindsNothingSendsTheSameByteAgain)
{
    connect(SIMCAM_PANASONIC);
    simcam_set_answers(0);
    gHIDWrapper.status = 0x13;
    EXPECT_EQ(toggleLight(), 2);
    EXPECT_EQ(newTexts().back(), "toggleLight() - Could not read HID status!");
    EXPECT_EQ(toggleLight(), 2);
    EXPECT_EQ(toggleZoom(), 2);
    EXPECT_EQ(newTexts().back(), "toggleZoom() - Could not read HID status!");
    EXPECT_EQ(writes(), (std::vector<Bytes>{report(0x03), report(0x03), report(0x17)}));
    EXPECT_EQ(gHIDWrapper.status, 0x13);
}

// No connect() here, so there is no open device. Every export returns 0 and logs only its opening
// line; resume's only line comes from the status read it makes.
TEST_F(Commands, CommandsWithoutADevice)
{
    gHIDWrapper.status = 0x13;
    gHIDWrapper.lightWasOn = 0;
    gHIDWrapper.zoomWasOn = 1;
    // Each row holds an export, its expected result and its expected log lines. powerOff has no
    // JNI export in this table, so its int result is widened to jlong.
    struct {
        const char *name;
        jlong (*call)();
        jlong result;
        Lines lines;
    } cases[] = {
        {"toggleLight", [] { return NEMBREL_JNI(toggleLight)(nullptr, nullptr); }, 0, {"toggleLight()  ... "}},
        {"toggleZoom", [] { return NEMBREL_JNI(toggleZoom)(nullptr, nullptr); }, 0, {"  toggleZoom() ..."}},
        {"resume", [] { return NEMBREL_JNI(resume)(nullptr, nullptr); }, 0, {"  getStatus()   - device NOT connected!"}},
        {"freeze", [] { return NEMBREL_JNI(freeze)(nullptr, nullptr); }, 0, {"setFreeze   ..."}},
        {"unfreeze", [] { return NEMBREL_JNI(unfreeze)(nullptr, nullptr); }, 0, {"setUnfreeze   ..."}},
        {"save", [] { return NEMBREL_JNI(save)(nullptr, nullptr); }, 0, {"setSave   ..."}},
        {"powerOff", [] { return jlong{gHIDWrapper.setPowerOff()}; }, 0, {"setPowerOff()   ..."}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.name;
        EXPECT_EQ(newTexts(), c.lines) << c.name;
    }
    // The flags set before the loop survive every call, so none of these exports touches the state
    // flags without a device.
    EXPECT_EQ(gHIDWrapper.lightWasOn, 0);
    EXPECT_EQ(gHIDWrapper.zoomWasOn, 1);
    // Not a single report reached the simulated camera.
    EXPECT_EQ(simcam_write_count(), 0u);
}

// On a failed write the toggles return 0 and the other commands return 1. Each row re-arms one
// write failure and clears the records, so every command meets its own failure.
TEST_F(Commands, FailedWritesOfEveryCommand)
{
    struct {
        const char *name;
        int (*call)();
        int result;
        Lines lines;
    } cases[] = {
        {"toggleLight", [] { return gHIDWrapper.toggleLight(); }, 0,
         {"toggleLight()  ... ", "  statusLight()  ... Light is OFF",
          "  toggleLight()  ... Write Light On (0x10). Curr Status = 0x00", "  Write FAILED! Error reported was: lost"}},
        {"toggleZoom", [] { return gHIDWrapper.toggleZoom(); }, 0,
         {"  toggleZoom() ...", "...  Write Zoom on (0x04).  Curr Status = 0x00", "  Write FAILED! Error reported was: lost"}},
        {"resume", [] { return gHIDWrapper.resume(); }, 1,
         {"  resume() ... Write FAILED! Error reported was: lost\r", ""}},
        {"freeze", [] { return gHIDWrapper.setFreeze(); }, 1, {"setFreeze   ...", " - FAILED"}},
        {"unfreeze", [] { return gHIDWrapper.setUnfreeze(); }, 1, {"setUnfreeze   ...", " - FAILED"}},
        {"save", [] { return gHIDWrapper.setSave(); }, 1, {"setSave   ...", " - FAILED"}},
        {"powerOff", [] { return gHIDWrapper.setPowerOff(); }, 1, {"setPowerOff()   ...", "setPowerOff(): - write FAILED"}},
    };
    connect(SIMCAM_PANASONIC);
    simcam_set_error(L"lost");
    for (const auto &c : cases) {
        // lightWasOn is set to 1 before each row. With status 0, toggleLight still logs "Light is
        // OFF", and the final check shows a failed toggle leaves the flag unchanged.
        gHIDWrapper.lightWasOn = 1;
        simcam_fail_writes(1);
        simcam_clear_records();
        EXPECT_EQ(c.call(), c.result) << c.name;
        // Resume's error text ends in "\r" and is followed by an empty line. The reader gives the
        // part after the line feed as a line of its own.
        EXPECT_EQ(newTexts(), c.lines) << c.name;
        EXPECT_TRUE(pausesMs().empty()) << c.name;
        // A failed write does not close the handle.
        EXPECT_NE(gHIDWrapper.hidDevice, nullptr);
    }
    EXPECT_EQ(gHIDWrapper.lightWasOn, 1);
}

// A write whose result is 0 (no byte reported, no error) is no failed write: no FAILED line, and
// each command's result is what a written command gives (a toggle's is the write's own).
TEST_F(Commands, AWriteThatReportsNoBytesIsNoFailure)
{
    // With a write that reports no bytes, setExtended and resume return 1 and the others return 0.
    // The toggles return 0 because that is the write's own count.
    struct {
        const char *name;
        int (*call)();
        int result;
    } cases[] = {
        {"toggleLight", [] { return gHIDWrapper.toggleLight(); }, 0},
        {"toggleZoom", [] { return gHIDWrapper.toggleZoom(); }, 0},
        {"resume", [] { return gHIDWrapper.resume(); }, 1},
        {"freeze", [] { return gHIDWrapper.setFreeze(); }, 0},
        {"unfreeze", [] { return gHIDWrapper.setUnfreeze(); }, 0},
        {"save", [] { return gHIDWrapper.setSave(); }, 0},
        {"extended", [] { return gHIDWrapper.setExtended(); }, 1},
        {"powerOff", [] { return gHIDWrapper.setPowerOff(); }, 0},
    };
    connect(SIMCAM_PANASONIC);
    for (const auto &c : cases) {
        gHIDWrapper.status = 0;
        simcam_clear_records();
        // The flag covers only the command's own write. The one write counted below shows each
        // command sent exactly one report.
        gWritesSayNothing = true;
        const int result = c.call();
        gWritesSayNothing = false;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(simcam_write_count(), 1u) << c.name;
        for (const std::string &line : newTexts()) {
            EXPECT_EQ(line.find("FAILED"), std::string::npos) << c.name << ": " << line;
        }
    }
}

// No exception leaves the library: one thrown by hidapi gives each export its own result for it,
// the same through the plain and the JNI export, and the next call is served as usual.
TEST_F(Commands, AnExceptionFromHidapiGivesEachExportItsOwnResult)
{
    // No row lets the exception escape. Each export returns its own result for a throw: 1, -1 or
    // 0, and -1 for withControllerLock.
    struct {
        const char *name;
        long (*call)();
        long result;
    } cases[] = {
        {"setExtended", [] { return static_cast<long>(setExtended()); }, 1},
        {"setExtended (JNI)", [] { return static_cast<long>(NEMBREL_JNI(setExtended)(nullptr, nullptr)); }, 1},
        {"getStatus", [] { return static_cast<long>(getStatus()); }, -1},
        {"getStatus (JNI)", [] { return static_cast<long>(NEMBREL_JNI(getStatus)(nullptr, nullptr)); }, -1},
        {"resume", [] { return static_cast<long>(resume()); }, 0},
        {"toggleLight", [] { return static_cast<long>(toggleLight()); }, 0},
        {"toggleZoom", [] { return static_cast<long>(toggleZoom()); }, 0},
        {"freeze", [] { return static_cast<long>(NEMBREL_JNI(freeze)(nullptr, nullptr)); }, 1},
        {"unfreeze", [] { return static_cast<long>(NEMBREL_JNI(unfreeze)(nullptr, nullptr)); }, 1},
        {"save", [] { return static_cast<long>(NEMBREL_JNI(save)(nullptr, nullptr)); }, 1},
        // The test kit's reset, run under the lock: what it runs may meet hidapi too.
        {"withControllerLock",
         [] {
             // A lambda with no captures converts to the plain function pointer that
             // withControllerLock takes. The test's void * argument is ignored.
             return static_cast<long>(withControllerLock([](void *) { return gHIDWrapper.toggleLight(); }, nullptr));
         },
         -1},
    };
    connect(SIMCAM_PANASONIC);
    for (const auto &c : cases) {
        gHIDWrapper.status = 0;
        gHidThrows = true;
        const long result = c.call();
        gHidThrows = false;
        EXPECT_EQ(result, c.result) << c.name;
        // Freeze returning 0 after each throw shows that the lock taken by the previous call was
        // released and the device handle was kept.
        EXPECT_EQ(NEMBREL_JNI(freeze)(nullptr, nullptr), 0) << c.name << ": the next call was not served";
    }
}

class FixedCodes : public CameraTest, public ::testing::WithParamInterface<simcam_model> {};

// modelName names each instance after its model, and everyModel supplies one instance per model in
// the table.
INSTANTIATE_TEST_SUITE_P(EachModel, FixedCodes, ::testing::ValuesIn(everyModel()), modelName);

TEST_P(FixedCodes, AndTheModelsPowerOffReport)
{
    // The model's record supplies the command report length, the power-off code and the power-off
    // length that the expected bytes use.
    const nembrel_camera_model &m = recordOf(GetParam());
    connect(GetParam());
    gHIDWrapper.status = 0x13;
    EXPECT_EQ(gHIDWrapper.setFreeze(), 0);
    EXPECT_EQ(gHIDWrapper.setUnfreeze(), 0);
    EXPECT_EQ(gHIDWrapper.setSave(), 0);
    EXPECT_EQ(gHIDWrapper.setPowerOff(), 0);
    // Freeze sends 0x04, unfreeze 0x08 and save 0x40, whatever the stored status 0x13 holds. Only
    // power-off takes its code and length from the model's record.
    EXPECT_EQ(writes(),
              (std::vector<Bytes>{report(0x04, m.command_length), report(0x08, m.command_length),
                                  report(0x40, m.command_length), report(m.power_off_code, m.power_off_length)}));
    EXPECT_TRUE(pausesMs().empty());
    EXPECT_EQ(gHIDWrapper.status, 0x13); // nothing read
    EXPECT_NE(gHIDWrapper.hidDevice, nullptr);
    EXPECT_EQ(newTexts(), (Lines{"setFreeze   ...", "setUnfreeze   ...", "setSave   ...", "setPowerOff()   ..."}));
}

TEST_F(Commands, SerialNumberIsEmptyAndLeavesTheBufferAlone)
{
    // No serial is held, so no size, not even 1, 0 or a negative one, makes the call write even a
    // terminator. The buffer keeps "kept".
    for (int n : {64, 1, 0, -5}) {
        char buf[64] = "kept";
        EXPECT_EQ(getSerialNumber(buf, n), 1);
        EXPECT_STREQ(buf, "kept");
        EXPECT_EQ(newTexts(), (Lines{"  getSerialNumber ...", "  OK"}));
    }
    EXPECT_EQ(getSerialNumber(nullptr, 10), 1);
    // Through JNI without an environment no string can be made: null, and the call still logged.
    EXPECT_EQ(NEMBREL_JNI(getSerialNumber)(nullptr, nullptr), nullptr);
    EXPECT_EQ(newTexts(), (Lines{"  getSerialNumber ...", "  OK", "  getSerialNumber ...", "  OK"}));
    // A serial text, were one ever held, arrives terminated within the caller's size.
    snprintf(gHIDWrapper.serialNumber, sizeof gHIDWrapper.serialNumber, "SN-123456");
    char small[4] = {'x', 'x', 'x', 'x'};
    // Room 4 holds three characters and the NUL, so "SN-123456" arrives as "SN-".
    EXPECT_EQ(gHIDWrapper.getSerialNumber(small, 4), 1);
    EXPECT_STREQ(small, "SN-");
    // At the edges of the caller's room: as long as the serial (its last character gives way to
    // the NUL), one more, a single byte; and a serial that fills the whole member, unterminated.
    const std::string full(sizeof gHIDWrapper.serialNumber, 'F');
    struct Row {
        std::string serial;
        int n;
        std::string want;
    } rows[] = {
        {"SN-123456", 9, "SN-12345"},
        {"SN-123456", 10, "SN-123456"},
        {"SN-123456", 1, ""},
        {full, static_cast<int>(full.size()), full.substr(1)},
        {full, static_cast<int>(full.size()) + 1, full},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.serial.size()) + " characters, room " + std::to_string(r.n));
        // memcpy leaves the member unterminated when the serial fills it. The NUL is added only
        // when there is room, which gives the last row its unterminated serial.
        memcpy(gHIDWrapper.serialNumber, r.serial.data(), r.serial.size());
        if (r.serial.size() < sizeof gHIDWrapper.serialNumber) {
            gHIDWrapper.serialNumber[r.serial.size()] = '\0';
        }
        // The buffer is one byte longer than the stated room and filled with 'x'. A last byte
        // other than 'x' means the call wrote past n.
        std::vector<char> buf(static_cast<size_t>(r.n) + 1, 'x');
        EXPECT_EQ(getSerialNumber(buf.data(), r.n), 1);
        EXPECT_EQ(std::string(buf.data()), r.want);
        EXPECT_EQ(buf.back(), 'x') << "written past the caller's room";
    }
}

} // namespace
