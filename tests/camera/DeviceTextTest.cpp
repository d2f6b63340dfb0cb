// Text from the camera and the HID layer in the log: the manufacturer text, the device path and
// the error text, each sequence of the shared table, in the C locale and in C.UTF-8.
#include "CameraFixture.h"

#include <algorithm>
#include <clocale>

#include "DeviceTextCases.h"

namespace {

// A log line as the library writes it: cut to 1023 bytes, and then to the last whole character.
std::string asLogged(const std::string &line)
{
    if (line.size() <= 1023) {
        return line;
    }
    size_t cut = 1023;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return line.substr(0, cut);
}

class DeviceTextInTheLog : public CameraTest, public ::testing::WithParamInterface<DeviceTextCase> {
protected:
    void TearDown() override
    {
        std::setlocale(LC_ALL, "C");
        CameraTest::TearDown();
    }
};

TEST_P(DeviceTextInTheLog, IsWrittenWithAMarkForWhatIsRefused)
{
    const DeviceTextCase &c = GetParam();
    for (const char *locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr);
        hid_close(gHIDWrapper.hidDevice);
        gHIDWrapper.hidDevice = nullptr;
        simcam_reset();
        simcam_add_device(kPanasonicVendor, kPanasonicProduct, 0xFF00,
                          c.wide.empty() ? L"Panasonic" : c.wide.c_str(),
                          c.narrow.empty() ? nullptr : c.narrow.c_str());

        mark();
        ASSERT_EQ(gHIDWrapper.init(), 1);
        std::vector<std::string> t = newTexts();
        ASSERT_GE(t.size(), 2u);
        if (!c.wide.empty()) {
            EXPECT_EQ(t[t.size() - 2], asLogged(c.logged)) << "the manufacturer text";
        }

        ASSERT_EQ(gHIDWrapper.selHIDDevice(), 1);
        t = newTexts();
        ASSERT_EQ(t.size(), 3u);
        if (!c.narrow.empty()) {
            EXPECT_EQ(t[1], asLogged("dev path= " + c.logged)) << "the device path";
        }

        if (!c.wide.empty()) {
            simcam_set_error(c.wide.c_str());
            simcam_fail_writes(1);
            EXPECT_EQ(gHIDWrapper.toggleLight(), 0);
            EXPECT_EQ(newTexts().back(), asLogged("  Write FAILED! Error reported was: " + c.logged))
                << "the error text";
        }

        // The release names the path again, and closes the log: opened again for the next round.
        gHIDWrapper.unselectHIDDevice();
        if (!c.narrow.empty()) {
            t = newTexts();
            EXPECT_NE(std::find(t.begin(), t.end(), asLogged("dev path= " + c.logged)), t.end())
                << "the device path at the release";
        }
        char name[32];
        LogFileUI::init(name);
        mark();
    }
    // No line was ended, and none begun, by a device's text: each carries its time stamp.
    for (const std::string &line : rawLogLines()) {
        EXPECT_TRUE(line.size() > 24 && line[24] == '\t') << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceTextInTheLog, ::testing::ValuesIn(deviceTextCases()),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
