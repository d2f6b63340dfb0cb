// Discovery: which entry of the HID device list is chosen, the order number, the log lines.
#include "CameraFixture.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <dlfcn.h>
#include <malloc.h>
#include <sys/utsname.h>

#include "DiscoveryCases.h"
#include "ExpectedLog.h"

// This file's suite: its name picks the area the cases are labelled with (CMakeLists.txt).
using CameraDiscovery = CameraTest;

namespace {

// What the library does with hidapi's lists, in order: "enumerate", "free <list>". The test binary
// stands between the library and the simulated camera for these two functions.
std::vector<std::string> listEvents;

std::string listName(const hid_device_info *list)
{
    char name[32];
    snprintf(name, sizeof name, "free %p", static_cast<const void *>(list));
    return name;
}

} // namespace

extern "C" hid_device_info *hid_enumerate(unsigned short vendor, unsigned short product)
{
    static auto next = reinterpret_cast<hid_device_info *(*)(unsigned short, unsigned short)>(
        dlsym(RTLD_NEXT, NEMBREL_HID_SYMBOL(hid_enumerate)));
    listEvents.push_back("enumerate");
    return next(vendor, product);
}

extern "C" void hid_free_enumeration(hid_device_info *list)
{
    static auto next =
        reinterpret_cast<void (*)(hid_device_info *)>(dlsym(RTLD_NEXT, NEMBREL_HID_SYMBOL(hid_free_enumeration)));
    if (list != nullptr) {
        listEvents.push_back(listName(list));
    }
    next(list);
}

// While gRelease is set, the kernel's release as uname gives it to the library; while gUnameFails
// is, uname fails.
namespace {
const char *gRelease = nullptr;
bool gUnameFails = false;
} // namespace

extern "C" int uname(struct utsname *u)
{
    static auto next = reinterpret_cast<int (*)(struct utsname *)>(dlsym(RTLD_NEXT, "uname"));
    if (gUnameFails) {
        errno = EFAULT;
        return -1;
    }
    const int r = next(u);
    if (r == 0 && gRelease != nullptr) {
        snprintf(u->release, sizeof u->release, "%s", gRelease);
    }
    return r;
}

namespace {

class DiscoveryTable : public CameraTest, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(DiscoveryTable, ChoosesTheFirstCameraEntryAndNumbersItsPosition)
{
    const DiscoveryCase &c = GetParam();
    for (const DiscoveryEntry &d : c.devices) {
        simcam_add_device(d.vendor, d.product, d.usagePage, L"maker", nullptr);
    }
    EXPECT_EQ(gHIDWrapper.init(), c.result);
    int position = c.result > 1000 ? c.result - 1000 : c.result;
    EXPECT_EQ(gHIDWrapper.isSomia, c.result > 1000 ? 1 : 0);
    EXPECT_EQ(gHIDWrapper.isPanasonic, c.result > 0 && c.result < 1000 ? 1 : 0);
    std::vector<std::string> t = newTexts();
    ASSERT_FALSE(t.empty());
    if (c.result > 0) {
        ASSERT_NE(gHIDWrapper.selDevice, nullptr);
        const DiscoveryEntry &chosen = c.devices[static_cast<size_t>(position - 1)];
        EXPECT_EQ(gHIDWrapper.selDevice->vendor_id, chosen.vendor);
        EXPECT_EQ(gHIDWrapper.selDevice->product_id, chosen.product);
        // The entry at that position, not merely one with the same ids.
        const hid_device_info *d = gHIDWrapper.devList;
        for (int k = 1; k < position && d != nullptr; ++k) {
            d = d->next;
        }
        EXPECT_EQ(gHIDWrapper.selDevice, d);
        EXPECT_EQ(t.back(), "Panasonic/Somia Order number  " + std::to_string(position) + ".");
    } else {
        EXPECT_EQ(gHIDWrapper.selDevice, nullptr);
        EXPECT_EQ(t.back(), c.result == 0 ? "No devices (or Could not enumerate devices?)"
                                          : "Devices " + std::to_string(c.devices.size()) +
                                                " but no Panasonic/Somia device!");
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, DiscoveryTable, ::testing::ValuesIn(discoveryCases()),
                         [](const auto &p) { return std::string(p.param.name); });

// Every model of the table, alone on the list: its offset added to the position, its own flag
// set and the other clear, and the lines of its discovery-<model>.txt (which the real-stack test
// expects too); below its lowest usage page it is passed over.
class DiscoveryOfEachModel : public CameraTest, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Models, DiscoveryOfEachModel, ::testing::Range(1, NEMBREL_CAMERA_MODEL_COUNT + 1),
                         [](const auto &p) { return std::string(nembrel_camera_model_at(p.param)->name); });

TEST_P(DiscoveryOfEachModel, FoundWithItsOffsetFlagAndLines)
{
    const nembrel_camera_model &m = *nembrel_camera_model_at(GetParam());
    const std::string name = std::string("discovery-") + m.name;
    std::string path = expected::find(NEMBREL_MODEL_EXPECTED_DIRS, name + ".txt");
    ASSERT_NE(path, "") << name << ".txt is in none of " << NEMBREL_MODEL_EXPECTED_DIRS;
    std::string maker;
    for (const wchar_t *w = m.manufacturer; w != nullptr && *w != L'\0'; ++w) {
        maker += *w < 0x80 ? static_cast<char>(*w) : '?';
    }
    expected::Lines want;
    ASSERT_TRUE(expected::readLog(path.substr(0, path.rfind('/')), name, {{"MAKER", maker}}, &want));

    simcam_add_camera(static_cast<simcam_model>(GetParam()), static_cast<unsigned short>(m.min_usage_page - 1));
    EXPECT_EQ(gHIDWrapper.init(), -1);
    EXPECT_EQ(gHIDWrapper.selDevice, nullptr);

    freshLibrary();
    simcam_add_camera(static_cast<simcam_model>(GetParam()), m.min_usage_page);
    EXPECT_EQ(gHIDWrapper.init(), m.order_offset + 1);
    EXPECT_EQ(gHIDWrapper.isPanasonic, m.flag == NEMBREL_FLAG_isPanasonic ? 1 : 0);
    EXPECT_EQ(gHIDWrapper.isSomia, m.flag == NEMBREL_FLAG_isSomia ? 1 : 0);
    // The log from the banner of the library's fresh load on.
    std::vector<std::string> t = logTexts();
    auto banner = std::find(t.rbegin(), t.rend(), want.front());
    ASSERT_NE(banner, t.rend());
    EXPECT_EQ(expected::difference(std::vector<std::string>(banner.base() - 1, t.end()), want), "");
}

TEST_F(CameraDiscovery, DiscoveryLogsEachStepExactly)
{
    simcam_add_device(0x046D, 0xC077, 1, L"Logitech", nullptr);
    simcam_add_device(0x046D, 0xC077, 1, nullptr, nullptr);
    simcam_add_camera(SIMCAM_PANASONIC, 0xFF00);
    ASSERT_EQ(gHIDWrapper.init(), 3);
    std::vector<std::string> t = newTexts();
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[0], "CHIDWrapperJ: Init() ...");
    EXPECT_EQ(t[1], "libNembrel: version 1.1 20200409");
    int a, b, c;
    EXPECT_EQ(sscanf(t[2].c_str(), "libNembrel: MacOS %d.%d.%d", &a, &b, &c), 3) << t[2];
    EXPECT_EQ(t[3], "..enumerating...");
    EXPECT_EQ(t[4], "Found Panasonic camera");
    EXPECT_EQ(t[5], "Panasonic");
    EXPECT_EQ(t[6], "Panasonic/Somia Order number  3.");
}

// The system's line holds the first three numbers of the kernel's release, each 0 where it
// is missing, not a number or out of range, and 0.0.0 where uname fails.
TEST_F(CameraDiscovery, TheSystemsLineGivesTheReleasesFirstThreeNumbers)
{
    const struct {
        const char *release; // null: uname fails
        const char *line;
    } rows[] = {
        {"6.1.0-27-cloud-amd64", "6.1.0"},
        {"12.34.56.78", "12.34.56"},
        {"5.10", "5.10.0"},
        {"5.", "5.0.0"},
        {"4.19.0x", "4.19.0"},
        {"abc", "0.0.0"},
        {"7.-1.2", "7.0.2"},
        {".7.8", "0.0.0"},
        {"1000000.1000001.3", "1000000.0.3"},
        {nullptr, "0.0.0"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.release != nullptr ? r.release : "uname fails");
        newTexts();
        gRelease = r.release;
        gUnameFails = r.release == nullptr;
        gHIDWrapper.init();
        gRelease = nullptr;
        gUnameFails = false;
        const std::vector<std::string> t = newTexts();
        ASSERT_GE(t.size(), 3u);
        EXPECT_EQ(t[2], std::string("libNembrel: MacOS ") + r.line);
    }
}

// A host lists the devices again and again over its life: each list, with every string of every
// entry, is given back whole. The heap in use is the same after 200 more listings; a sanitizer's
// allocator reports no figures, and its own leak check stands there.
TEST_F(CameraDiscovery, ListingTheDevicesAgainAndAgainLeavesTheHeapAsItWas)
{
    simcam_add_device(0x046D, 0xC077, 1, L"Logitech", "/dev/hidraw-keyboard");
    simcam_add_camera(SIMCAM_PANASONIC, 0xFF00);
    size_t before = 0;
    for (int i = 0; i < 250; ++i) {
        if (i == 50) {
            before = mallinfo2().uordblks; // after the first listings' one-time allocations
        }
        ASSERT_EQ(gHIDWrapper.init(), 2);
        newTexts();
        simcam_clear_records();
        listEvents.clear();
        listEvents.shrink_to_fit();
    }
    EXPECT_LT(mallinfo2().uordblks - before, 1024u);
}

TEST_F(CameraDiscovery, FailedEnumerationAndTheSomiaModelsLines)
{
    simcam_add_camera(SIMCAM_SOMIA, 0xFF00);
    simcam_fail_enumerate(1);
    EXPECT_EQ(gHIDWrapper.init(), 0);
    EXPECT_EQ(newTexts().back(), "No devices (or Could not enumerate devices?)");

    simcam_fail_enumerate(0);
    EXPECT_EQ(gHIDWrapper.init(), 1001);
    std::vector<std::string> t = newTexts();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[t.size() - 2], "Found Somia camera"); // no manufacturer line for this model
    EXPECT_EQ(t.back(), "Panasonic/Somia Order number  1.");
}

// What a manufacturer text holds: DeviceTextTest.cpp. Here: none, an empty one, a long one.
TEST_F(CameraDiscovery, ManufacturerTextMissingEmptyOrLong)
{
    struct {
        std::wstring text;
        bool present;
        std::string logged;
    } cases[] = {
        {L"", false, "(null)"},
        {L"", true, ""},
        {std::wstring(3000, L'M'), true, std::string(1023, 'M')},
    };
    for (const auto &c : cases) {
        simcam_reset();
        simcam_add_device(kPanasonicVendor, kPanasonicProduct, 0xFF00, c.present ? c.text.c_str() : nullptr, nullptr);
        mark();
        ASSERT_EQ(gHIDWrapper.init(), 1);
        std::vector<std::string> t = newTexts();
        ASSERT_EQ(t.size(), 7u);
        EXPECT_EQ(t[5], c.logged);
    }
}

TEST_F(CameraDiscovery, ModelFlagsFollowTheLatestMatchOnly)
{
    simcam_add_camera(SIMCAM_SOMIA, 0xFF00);
    ASSERT_EQ(gHIDWrapper.init(), 1001);
    simcam_reset();
    simcam_add_camera(SIMCAM_PANASONIC, 0xFF00);
    // The Panasonic model found after the Somia model: one flag set, the plain order number.
    EXPECT_EQ(gHIDWrapper.init(), 1);
    EXPECT_EQ(gHIDWrapper.isSomia, 0);
    EXPECT_EQ(gHIDWrapper.isPanasonic, 1);
    // A discovery without a match keeps the flags and leaves no chosen entry behind.
    simcam_reset();
    simcam_add_device(0x1234, 0x5678, 1, nullptr, nullptr);
    EXPECT_EQ(gHIDWrapper.init(), -1);
    EXPECT_EQ(gHIDWrapper.isPanasonic, 1);
    EXPECT_EQ(gHIDWrapper.selDevice, nullptr);
}

TEST_F(CameraDiscovery, RepeatedDiscoveryReleasesTheFirstListFirstAndKeepsTheOpenCamera)
{
    connect(SIMCAM_PANASONIC);
    hid_device *open = gHIDWrapper.hidDevice;
    const hid_device_info *firstList = gHIDWrapper.devList;
    listEvents.clear();
    EXPECT_EQ(gHIDWrapper.init(), 1);
    // The first list went back to hidapi before the second enumeration, and only it.
    EXPECT_EQ(listEvents, (std::vector<std::string>{listName(firstList), "enumerate"}));
    EXPECT_EQ(gHIDWrapper.hidDevice, open);
    EXPECT_NE(gHIDWrapper.devList, nullptr);
    EXPECT_EQ(gHIDWrapper.selDevice, gHIDWrapper.devList);
    EXPECT_EQ(simcam_handles_open(), 1);
}

TEST_F(CameraDiscovery, LoadedButNeverDiscovered)
{
    EXPECT_EQ(gHIDWrapper.devList, nullptr);
    EXPECT_EQ(gHIDWrapper.selDevice, nullptr);
    EXPECT_EQ(gHIDWrapper.isSomia, 0);
    EXPECT_EQ(gHIDWrapper.isPanasonic, 0);
    EXPECT_EQ(gHIDWrapper.status, 0);
}

} // namespace
