// The status byte: reading reports off the queue, what is stored, what is logged.
#include "CameraFixture.h"

#include "Nembrel.h"

// This file's suite: its name picks the area the cases are labelled with (CMakeLists.txt).
using Status = CameraTest;

namespace {

// The two lines getStatus logs for each report it accepts: the report's length in decimal, then
// its first byte as two lowercase hex digits, so 0xF5 logs "f5" and zero logs "00".
const std::string kCount = "  getStatus()    #status bytes: ";
const std::string kByte = "  getStatus()    ... Status byte from camera= 0x";

// Each JNI export hands the host what the plain export of the same name gives, widened with its
// sign: -1 stays -1, not 4294967295.
TEST_F(Status, JniExportsGiveThePlainResultWidenedWithItsSign)
{
    // Only a device that is not a camera is attached, so each row's result is the no-camera
    // answer: init and getStatus give -1 and the others 0.
    simcam_add_device(0x046D, 0xC077, 1, nullptr, nullptr); // a device, but no camera
    struct {
        const char *name;
        int (*plain)();
        jlong (*jni)(JNIEnv *, jobject);
        // The result is a jlong so that -1 is compared as a signed 64-bit value: a JNI export that
        // widened without its sign would give 4294967295 and fail.
        jlong result;
    } cases[] = {
        {"init", init, NEMBREL_JNI(init), -1},
        {"selectDevice", selectDevice, NEMBREL_JNI(selectDevice), 0},
        {"openDevice", openDevice, NEMBREL_JNI(openDevice), 0},
        {"setExtended", setExtended, NEMBREL_JNI(setExtended), 0},
        {"getStatus", getStatus, NEMBREL_JNI(getStatus), -1},
        {"resume", resume, NEMBREL_JNI(resume), 0},
        {"toggleLight", toggleLight, NEMBREL_JNI(toggleLight), 0},
        {"toggleZoom", toggleZoom, NEMBREL_JNI(toggleZoom), 0},
    };
    // Each export runs plain and then as JNI; the JNI call must log exactly the lines the plain
    // one just logged.
    for (const auto &c : cases) {
        mark();
        EXPECT_EQ(c.plain(), c.result) << c.name;
        std::vector<std::string> plainLines = newTexts();
        EXPECT_EQ(c.jni(nullptr, nullptr), c.result) << c.name;
        EXPECT_EQ(newTexts(), plainLines) << c.name << ": the same operation";
    }
    // The release closes the log: the result alone.
    EXPECT_EQ(unselect(), 0);
    // The plain release has closed the log, so only the JNI result is compared here.
    EXPECT_EQ(NEMBREL_JNI(unselect)(nullptr, nullptr), 0);
}

// With no device open, getStatus returns -1, logs one line and leaves the stored status as it was.
TEST_F(Status, StatusWithoutDeviceIsNotConnected)
{
    gHIDWrapper.status = 0x13;
    EXPECT_EQ(gHIDWrapper.getStatus(), -1);
    EXPECT_EQ(newTexts(), std::vector<std::string>{"  getStatus()   - device NOT connected!"});
    EXPECT_EQ(gHIDWrapper.status, 0x13);
}

// The reports are queued on the simulated camera before any read. Then getStatus is called once
// per entry of results. stored is the status afterwards, and lines is everything those calls
// logged.
struct ReportCase {
    const char *name;
    simcam_model model;
    std::vector<Bytes> queued;
    std::vector<int> results; // one getStatus per entry
    short stored;
    std::vector<std::string> lines;
};

void PrintTo(const ReportCase &c, std::ostream *os) { *os << c.name; }


class StatusTable : public CameraTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(StatusTable, ReadsOneReportPerCall)
{
    const ReportCase &c = GetParam();
    connect(c.model);
    // A marker value: a case where no report is accepted, such as NothingQueued, must leave 0x77
    // stored.
    gHIDWrapper.status = 0x77;
    for (const Bytes &b : c.queued) {
        simcam_queue_report(b.data(), b.size());
    }
    for (int expected : c.results) {
        EXPECT_EQ(gHIDWrapper.getStatus(), expected);
    }
    EXPECT_EQ(gHIDWrapper.status, c.stored);
    EXPECT_EQ(newTexts(), c.lines);
}

// Builds a report of the given length, with the head first and the rest filled with 0xEE:
// bytes({0x03}, 7) is 03 followed by six EE bytes.
Bytes bytes(std::initializer_list<unsigned char> head, size_t length)
{
    Bytes b(length, 0xEE);
    std::copy(head.begin(), head.end(), b.begin());
    return b;
}

// In SevenBytesFromSomiaSkipped, the Somia camera's 7-byte report gives -1 and logs nothing, and
// the next call takes the 16-byte report. BacklogOldestFirst reads 0x11, then 0x01, then -1 on an
// empty queue, and the last byte read stays stored.
INSTANTIATE_TEST_SUITE_P(
    Reports, StatusTable,
    ::testing::Values(
        ReportCase{"NothingQueued", SIMCAM_PANASONIC, {}, {-1}, 0x77, {}},
        ReportCase{"OneByte", SIMCAM_PANASONIC, {{0x13}}, {19}, 0x13, {kCount + "1", kByte + "13"}},
        ReportCase{"SixtyFourBytes", SIMCAM_PANASONIC, {bytes({0x11}, 64)}, {17}, 0x11,
                   {kCount + "64", kByte + "11"}},
        ReportCase{"ZeroIsAStatus", SIMCAM_PANASONIC, {bytes({0x00}, 8)}, {0}, 0, {kCount + "8", kByte + "00"}},
        ReportCase{"HighByte", SIMCAM_PANASONIC, {{0xF5}}, {245}, 0xF5, {kCount + "1", kByte + "f5"}},
        ReportCase{"SevenBytesFromPanasonic", SIMCAM_PANASONIC, {bytes({0x03}, 7)}, {3}, 0x03,
                   {kCount + "7", kByte + "03"}},
        ReportCase{"SevenBytesFromSomiaSkipped", SIMCAM_SOMIA, {bytes({0x03}, 7), bytes({0x01}, 16)}, {-1, 1},
                   0x01, {kCount + "16", kByte + "01"}},
        ReportCase{"SomiaOtherLengths", SIMCAM_SOMIA, {bytes({0x05}, 6), bytes({0x07}, 8)}, {5, 7}, 0x07,
                   {kCount + "6", kByte + "05", kCount + "8", kByte + "07"}},
        ReportCase{"BacklogOldestFirst", SIMCAM_PANASONIC, {{0x11}, {0x01}}, {17, 1, -1}, 0x01,
                   {kCount + "1", kByte + "11", kCount + "1", kByte + "01"}},
        ReportCase{"LongerThanTheBuffer", SIMCAM_PANASONIC, {bytes({0x09}, 256)}, {9}, 0x09,
                   {kCount + "256", kByte + "09"}}),
    [](const auto &p) { return std::string(p.param.name); });

// A failed read stores nothing and logs nothing, and it does not use up the queued report.
TEST_F(Status, FailedReadChangesNothing)
{
    connect(SIMCAM_PANASONIC);
    gHIDWrapper.status = 0x13;
    queueStatus(0x01);
    simcam_fail_reads(1);
    EXPECT_EQ(gHIDWrapper.getStatus(), -1);
    EXPECT_EQ(gHIDWrapper.status, 0x13);
    EXPECT_TRUE(newTexts().empty());
    EXPECT_EQ(gHIDWrapper.getStatus(), 1); // the report is still there for the next read
}

// The stored status is set to 0xFF, so each accessor must decode only its argument. 0x110 decodes
// like 0x10, with only the light on, and 0xEF like 0x0F. Of the five accessors, only statusLight
// logs.
TEST_F(Status, AccessorsDecodeTheirArgumentOnly)
{
    CHIDWrapperJ &w = gHIDWrapper;
    w.status = 0xFF;
    struct {
        short s;
        bool power, extended, zoom, freezed, light;
    } cases[] = {
        {0x13, true, true, false, false, true},
        {0x0F, true, true, true, true, false},
        {0xEF, true, true, true, true, false},
        {0x10, false, false, false, false, true},
        {0x110, false, false, false, false, true},
        {0, false, false, false, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(w.statusPower(c.s), c.power) << c.s;
        EXPECT_EQ(w.statusExtended(c.s), c.extended) << c.s;
        EXPECT_EQ(w.statusZoom(c.s), c.zoom) << c.s;
        EXPECT_EQ(w.statusFreezed(c.s), c.freezed) << c.s;
        mark();
        EXPECT_EQ(w.statusLight(c.s), c.light) << c.s;
        EXPECT_EQ(newTexts(), std::vector<std::string>{c.light ? "  statusLight()  ... Light is ON"
                                                                 : "  statusLight()  ... Light is OFF"});
    }
    // resetStatus returns 1 and zeroes the stored status without logging or writing to the camera.
    w.status = 0x55;
    EXPECT_EQ(w.resetStatus(), 1);
    EXPECT_EQ(w.status, 0);
    EXPECT_TRUE(newTexts().empty());
    EXPECT_EQ(simcam_write_count(), 0u);
}

} // namespace
