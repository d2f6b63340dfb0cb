// The tool's own logic: which entry it marks, how it explains a failed open or a missing
// camera, how it hands a path to the version library, how it names status bits, how it shows
// outside text, which command a typo meant, how it tells where the log is, which library files
// it may load code from, how it wraps its help.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CameraLibrary.h"
#include "CameraSession.h"
#include "Commands.h"
#include "DeviceList.h"
#include "DeviceTextCases.h"
#include "Discovery.h"
#include "DiscoveryCases.h"
#include "Doctor.h"
#include "DoctorSystem.h"
#include "ExitCodes.h"
#include "FileVersion.h"
#include "LibraryFile.h"
#include "OpenFailure.h"
#include "Printable.h"
#include "Suggest.h"

namespace {

// A device list as hidapi hands it out, built from a table.
struct List {
    std::vector<hid_device_info> infos;
    explicit List(const std::vector<DiscoveryEntry> &entries) : infos(entries.size())
    {
        for (size_t i = 0; i < entries.size(); ++i) {
            infos[i] = hid_device_info{};
            infos[i].vendor_id = entries[i].vendor;
            infos[i].product_id = entries[i].product;
            infos[i].usage_page = entries[i].usagePage;
            infos[i].next = i + 1 < entries.size() ? &infos[i + 1] : nullptr;
        }
    }
    const hid_device_info *head() const { return infos.empty() ? nullptr : &infos[0]; }
};

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    return lines;
}

class DiscoveryInTheList : public ::testing::TestWithParam<DiscoveryCase> {};

// `list` marks the entry init() would choose and names the result init() would give.
TEST_P(DiscoveryInTheList, MarksTheEntryAndNamesTheResult)
{
    const DiscoveryCase &c = GetParam();
    List list(c.devices);
    ::testing::internal::CaptureStdout();
    int rc = printDeviceList(list.head());
    std::vector<std::string> lines = linesOf(::testing::internal::GetCapturedStdout());
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> marked;
    for (const std::string &l : lines) {
        if (!l.empty() && l[0] == '*') {
            marked.push_back(l);
        }
    }
    // Every other camera is named: passed over for its usage page, or behind the chosen one.
    int position = c.result > 1000 ? c.result - 1000 : c.result;
    size_t passedOver = 0, behind = 0;
    for (size_t i = 0; i < c.devices.size(); ++i) {
        const DiscoveryEntry &e = c.devices[i];
        bool camera = (e.vendor == kPanasonicVendor && e.product == kPanasonicProduct) ||
                      (e.vendor == kSomiaVendor && e.product == kSomiaProduct);
        if (camera && static_cast<int>(i) + 1 != position) {
            ++(e.usagePage < 2 ? passedOver : behind);
        }
    }
    auto count = [&lines](const char *what) {
        return static_cast<size_t>(std::count_if(
            lines.begin(), lines.end(), [what](const std::string &l) { return l.find(what) != std::string::npos; }));
    };
    EXPECT_EQ(count("passed over by discovery"), passedOver);
    EXPECT_EQ(count("behind the chosen one: not used"), behind);
    if (c.result > 0) {
        EXPECT_EQ(rc, kExitOk);
        char entry[16];
        snprintf(entry, sizeof entry, "*%3d ", position);
        char chosen[128];
        snprintf(chosen, sizeof chosen, "* discovery chooses entry %d, the %s camera: init() gives %d.", position,
                 c.result > 1000 ? "Somia" : "Panasonic", c.result);
        ASSERT_EQ(marked.size(), 2u);
        EXPECT_EQ(marked[0].compare(0, 5, entry), 0) << marked[0];
        EXPECT_EQ(marked[1], chosen);
    } else {
        EXPECT_EQ(rc, kExitNoCamera);
        EXPECT_TRUE(marked.empty());
        // The advice to look for a device at all only where the list is empty.
        EXPECT_EQ(count("lists no device at all"), c.result == 0 ? 1u : 0u);
        EXPECT_EQ(lines[0], c.result == 0 ? "No HID devices (or they could not be enumerated)."
                                          : "  # vendor product usage-page path                 manufacturer / product");
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, DiscoveryInTheList, ::testing::ValuesIn(discoveryCases()),
                         [](const auto &p) { return std::string(p.param.name); });

// init()'s result read back: the model and the position.
TEST(Discovery, OrderNumberNamesModelAndPosition)
{
    struct Case {
        int order;
        CameraModel model;
        int position;
    } cases[] = {{1, kPanasonic, 1}, {1000, kPanasonic, 1000}, {1001, kSomia, 1}, {1002, kSomia, 2},
                 {0, kNotCamera, 0}, {-1, kNotCamera, 0}};
    for (const Case &c : cases) {
        int position = -7;
        EXPECT_EQ(modelOfOrder(c.order, &position), c.model) << c.order;
        EXPECT_EQ(position, c.position) << c.order;
    }
}

TEST(OpenFailure, TellsWhatToDo)
{
    struct Case {
        const char *what;
        NodeCheck check;
        std::vector<std::string> mentions;
    } cases[] = {
        {"a node that is gone: plug the camera in again",
         {false, false, 0, 0, 0},
         {"/dev/hidraw3 does not exist", "Permission denied", "plug it in again", "nembrel-camera list"}},
        {"a node the user may not use: the udev rule, with the node's owner and mode",
         {true, false, 0600, 0, 0},
         {"You may not read and write /dev/hidraw3", "mode 600", "owner uid 0, group gid 0",
          "/usr/lib/udev/rules.d/70-nembrel-camera.rules", "uaccess", "udevadm trigger"}},
        {"a node the user may use: another program, with the HID layer's reason",
         {true, true, 0660, 0, 46},
         {"/dev/hidraw3 is there and you may read and write it", "Permission denied",
          "Another program"}},
    };
    for (const Case &c : cases) {
        char text[1024];
        explainOpenFailure("/dev/hidraw3", c.check, "Permission denied",
                           "/usr/lib/udev/rules.d/70-nembrel-camera.rules", text, sizeof text);
        for (const std::string &m : c.mentions) {
            EXPECT_NE(std::string(text).find(m), std::string::npos) << c.what << ": " << text;
        }
    }
    // The rule is the remedy only for permissions.
    char text[1024];
    explainOpenFailure("/dev/hidraw3", NodeCheck{true, true, 0660, 0, 0}, nullptr, "RULE", text, sizeof text);
    EXPECT_EQ(std::string(text).find("RULE"), std::string::npos);
    EXPECT_NE(std::string(text).find("no reason given"), std::string::npos);
}

TEST(OpenFailure, ExplanationIsCutToItsBuffer)
{
    char text[40];
    text[sizeof text - 1] = 'x';
    std::string longPath(300, 'p');
    explainOpenFailure(longPath.c_str(), NodeCheck{}, "why", "RULE", text, sizeof text);
    EXPECT_EQ(text[sizeof text - 1], '\0');
    EXPECT_EQ(std::string(text).size(), sizeof text - 1);
}

TEST(OpenFailure, LooksAtTheNode)
{
    EXPECT_FALSE(checkNode("/nonexistent/hidraw9").exists);
    EXPECT_FALSE(checkNode(nullptr).exists);
    char path[] = "/tmp/nembrel-node-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(chmod(path, 0640), 0);
    NodeCheck c = checkNode(path);
    EXPECT_TRUE(c.exists);
    EXPECT_TRUE(c.readWrite);
    EXPECT_EQ(c.mode, 0640u);
    EXPECT_EQ(c.uid, static_cast<unsigned>(getuid()));
    unlink(path);
}

TEST(Utf8ToUtf16, HandsThePathOverAsTheJvmWouldOrRefusesIt)
{
    struct Case {
        const char *what;
        const char *utf8;
        bool valid;
        std::vector<unsigned short> units;
    } cases[] = {
        {"ASCII stays as it is", "a/b.dll", true, {'a', '/', 'b', '.', 'd', 'l', 'l'}},
        {"Latin-1 letters become one unit each", "\xC3\xA9\xC3\xBF", true, {0xE9, 0xFF}},
        {"a three-byte character", "\xCF\x89\xE2\x82\xAC", true, {0x3C9, 0x20AC}},
        {"a character beyond the BMP becomes a surrogate pair", "\xF0\x9F\x98\x80", true, {0xD83D, 0xDE00}},
        {"U+FFFD itself is a character", "\xEF\xBF\xBD", true, {0xFFFD}},
        {"an empty path", "", true, {}},
        // Each of these would reach the library as another name.
        {"a stray continuation byte",
         "a\x80"
         "b",
         false,
         {}},
        {"a sequence cut by the end", "a\xE2\x82", false, {}},
        {"an overlong slash", "\xC0\xAF", false, {}},
        {"an overlong three-byte form", "\xE0\x80\xAF", false, {}},
        {"an encoded surrogate", "\xED\xA0\x80", false, {}},
        {"a Latin-1 byte", "x\xE9.dll", false, {}},
        {"0xFF", "\xFF", false, {}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, {}},
    };
    for (const Case &c : cases) {
        unsigned short out[16];
        size_t n = 99;
        EXPECT_EQ(utf8ToUtf16(c.utf8, out, 16, &n), c.valid) << c.what;
        EXPECT_EQ(std::vector<unsigned short>(out, out + n), c.units) << c.what;
    }
    // Never past the room given, and no half surrogate pair at the end; a bad byte past the room
    // still refuses the whole text.
    unsigned short out[3] = {0, 0, 0};
    size_t n = 0;
    EXPECT_TRUE(utf8ToUtf16("ab\xF0\x9F\x98\x80", out, 3, &n));
    EXPECT_EQ(n, 2u);
    EXPECT_TRUE(utf8ToUtf16("abcdef", out, 3, &n));
    EXPECT_EQ(n, 3u);
    EXPECT_FALSE(utf8ToUtf16("abcdef\xE9", out, 3, &n));
    EXPECT_EQ(n, 0u);
}

TEST(FileVersion, ThroughThePellimorExport)
{
    struct Case {
        const char *what;
        std::string path;
        const char *version;
    } cases[] = {
        {"a file of version 1.2.3.4", std::string(TOOL_FIXTURES_DIR) + "/v1234.dll", "1.2.3.4"},
        {"parts of 0xFFFF", std::string(TOOL_FIXTURES_DIR) + "/v65535.dll", "65535.0.65535.7"},
        {"a file without a version", std::string(TOOL_FIXTURES_DIR) + "/no-version.dll", "0.0.0.0"},
        {"a file that is not there", "/nonexistent/x.dll", "0.0.0.0"},
        {"an empty path", "", "0.0.0.0"},
        {"a path far longer than any the library reads", std::string(5000, 'a'), "0.0.0.0"},
    };
    for (const Case &c : cases) {
        char version[64];
        ASSERT_TRUE(fileVersion(c.path.c_str(), version, sizeof version)) << c.what;
        EXPECT_STREQ(version, c.version) << c.what;
    }
}

TEST(DescribeStatus, NamesTheBitsSet)
{
    struct Case {
        int status;
        const char *names;
    } cases[] = {
        {0x00, "none"},
        {0x13, "power, extended, light"},
        {0x1F, "power, extended, zoom, frozen, light"},
        {0xE0, "none"},  // bits the camera does not use
    };
    for (const Case &c : cases) {
        char text[64];
        describeStatus(c.status, text, sizeof text);
        EXPECT_STREQ(text, c.names) << c.status;
    }
    char small[8];
    describeStatus(0x1F, small, sizeof small);
    EXPECT_STREQ(small, "power");
    char exact[6]; // "power" and its terminator
    describeStatus(0x01, exact, sizeof exact);
    EXPECT_STREQ(exact, "power");
    char untouched[2] = {'x', '\0'};
    describeStatus(0x1F, untouched, 0);
    EXPECT_EQ(untouched[0], 'x') << "a buffer of no room is not written";
}

// Switches the locale for one test and back.
struct Locale {
    explicit Locale(const char *name) { ok = std::setlocale(LC_ALL, name) != nullptr; }
    ~Locale() { std::setlocale(LC_ALL, "C"); }
    bool ok;
};

// The 8-bit locales of the rows below, built with localedef into a folder of the test's own
// (the system need not have them): in each, a safe character is written as 0x9B, the CSI.
class EightBitLocales {
public:
    EightBitLocales()
    {
        char t[] = "/tmp/nembrel-locales-XXXXXX";
        if (mkdtemp(t) == nullptr) {
            return;
        }
        dir_ = t;
        ok_ = build("CP1251") && build("KOI8-R");
    }
    ~EightBitLocales()
    {
        if (!dir_.empty()) {
            std::string rm = "rm -rf " + dir_;
            (void)!system(rm.c_str());
        }
    }
    bool ok() const { return ok_; }
    const std::string &dir() const { return dir_; }

private:
    bool build(const std::string &charmap)
    {
        // -c: the Russian locale's sources warn about characters an 8-bit charmap lacks.
        std::string made = dir_ + "/ru_RU." + charmap;
        std::string cmd = "localedef -c -i ru_RU -f " + charmap + " " + made + " >/dev/null 2>&1";
        (void)!system(cmd.c_str());
        return access((made + "/LC_CTYPE").c_str(), F_OK) == 0;
    }

    std::string dir_;
    bool ok_ = false;
};

const EightBitLocales &eightBitLocales()
{
    static EightBitLocales locales;
    return locales;
}

bool isEightBit(const std::string &locale)
{
    return locale.compare(0, 6, "ru_RU.") == 0;
}

// Runs the tool in a scratch folder with the simulated camera preloaded, its one camera showing
// the texts of device-text case `row` (tests/tools/sim_device_text.cpp); gives the exit code
// and what the tool printed.
int runTool(const char *command, size_t row, const char *locale, std::string *output)
{
    char dir[] = "/tmp/nembrel-tool-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        return -1;
    }
    int out[2];
    if (pipe(out) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
        // The tool is run with the simulated camera ahead of its own libraries.
        asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
        if (chdir(dir) != 0 || setenv("LD_PRELOAD", SIMCAMERA_LIB ":" SIM_DEVICE_TEXT_LIB, 1) != 0 ||
            setenv("DEVICE_TEXT_CASE", std::to_string(row).c_str(), 1) != 0 || setenv("LC_ALL", locale, 1) != 0 ||
            setenv("ASAN_OPTIONS", asan.c_str(), 1) != 0 ||
            (isEightBit(locale) && setenv("LOCPATH", eightBitLocales().dir().c_str(), 1) != 0)) {
            _exit(126);
        }
        execl(NEMBREL_TOOL, NEMBREL_TOOL, command, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    output->clear();
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
        output->append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string rm = std::string("rm -rf ") + dir;
    if (system(rm.c_str()) != 0) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DeviceTextOnTheTerminal : public ::testing::TestWithParam<size_t> {};

// `list` shows the device's path and manufacturer text, and a failed open the HID layer's error
// text, each escaped where the device-text rule refuses or the locale cannot show it; outside a
// UTF-8 locale every character beyond ASCII is escaped, so that no byte a terminal may take for
// a control (ESC, 0x80-0x9F) reaches it.
TEST_P(DeviceTextOnTheTerminal, IsShownEscaped)
{
    size_t row = GetParam();
    const DeviceTextCase &c = deviceTextCases()[row];
    ASSERT_TRUE(eightBitLocales().ok()) << "localedef could not build ru_RU.CP1251 and ru_RU.KOI8-R (package locales)";
    for (const char *locale : {"C", "C.UTF-8", "ru_RU.CP1251", "ru_RU.KOI8-R"}) {
        SCOPED_TRACE(locale);
        const bool utf8 = std::string(locale) == "C.UTF-8";
        const std::string &shown = utf8 ? c.shownUtf8 : c.shownC;
        std::string path = c.narrow.empty() ? "/dev/hidraw1" : shown;
        std::string maker = c.wide.empty() ? "Panasonic" : shown;
        if (path.size() < 20) {
            path.resize(20, ' ');
        }
        char ids[64];
        snprintf(ids, sizeof ids, "*  1 %04x   %04x    0xff00     ", kPanasonicVendor, kPanasonicProduct);
        std::string out;
        EXPECT_EQ(runTool("list", row, locale, &out), kExitOk) << out;
        std::vector<std::string> lines = linesOf(out);
        ASSERT_GE(lines.size(), 2u) << out;
        EXPECT_EQ(lines[1], ids + path + " " + maker + " / ");
        std::string all = out;

        if (!c.wide.empty()) {
            EXPECT_EQ(runTool("session", row, locale, &out), kExitCannotOpen) << out;
            EXPECT_NE(out.find("(the HID layer said: " + shown + ")"), std::string::npos) << out;
            all += out;
        }
        for (char ch : all) {
            unsigned char b = static_cast<unsigned char>(ch);
            EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F)) << "a control character reached the terminal";
            EXPECT_TRUE(utf8 || b < 0x80 || b > 0x9F) << "a C1 byte reached the terminal";
        }
        // In UTF-8 a C1 control is two bytes, C2 80 to C2 9F.
        for (size_t i = 0; utf8 && i + 1 < all.size(); ++i) {
            EXPECT_FALSE(all[i] == '\xC2' && static_cast<unsigned char>(all[i + 1]) <= 0x9F)
                << "a C1 control reached the terminal";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceTextOnTheTerminal, ::testing::Range<size_t>(0, deviceTextCases().size()),
                         [](const auto &p) { return std::string(deviceTextCases()[p.param].name); });

TEST(Printable, NarrowTextAndTheBufferEnd)
{
    Locale l("C.UTF-8");
    ASSERT_TRUE(l.ok);
    struct Case {
        const char *what;
        const char *text;
        size_t room;
        const char *shown;
    } cases[] = {
        {"a path", "/dev/hidraw1", 64, "/dev/hidraw1"},
        {"UTF-8 in a UTF-8 locale", "/tmp/\xc3\xa9", 64, "/tmp/\xc3\xa9"},
        {"a byte that is no character", "a\xff" "b", 64, "a\\xffb"},
        {"a control byte", "a\x1b" "b", 64, "a\\x1bb"},
        {"an escape is never cut in half", "ab\x1b", 6, "ab"},
        {"a plain text is cut to the room", "abcdef", 4, "abc"},
        {"no room but the terminator", "abc", 1, ""},
        {"no text at all", nullptr, 64, ""},
    };
    for (const Case &c : cases) {
        char out[64];
        EXPECT_STREQ(printable(c.text, out, c.room), c.shown) << c.what;
    }
    char out[8];
    EXPECT_STREQ(printable(static_cast<const wchar_t *>(nullptr), out, sizeof out), "");
    EXPECT_STREQ(printable(L"ab\u202e", out, 8), "ab");
}

TEST(NearestWord, NamesTheCommandATypoMeant)
{
    const char *commands[kMaxCommands + 1];
    for (size_t k = 0; k < kCommandCount; ++k) {
        commands[k] = kCommands[k].name;
    }
    commands[kCommandCount] = nullptr;
    struct Case {
        const char *typed;
        const char *meant; // null: no suggestion
    } cases[] = {
        {"relase", "release"},  {"stauts", "status"},  {"lihgt", "light"},   {"sesion", "session"},
        {"verison", "version"}, {"unfrezee", "unfreeze"}, {"lsit", "list"}, {"Zoom", "zoom"},
        {"frob", nullptr},      {"x", nullptr},        {"", nullptr},        {"lights-on-please", nullptr},
        {"sav", "save"},        {"zo", nullptr},       // two letters off a four-letter word is a guess
        {"releaseeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee", nullptr},
    };
    for (const Case &c : cases) {
        const char *got = nearestWord(c.typed, commands);
        EXPECT_STREQ(got != nullptr ? got : "(none)", c.meant != nullptr ? c.meant : "(none)") << c.typed;
    }
}

// The edges of "near": two edits at most, fewer than half the candidate's letters, words of at
// most 32 letters; of equally near candidates the first, of nearer ones the nearest.
TEST(NearestWord, TakesTheNearestAndTheFirstOfEquals)
{
    const std::string w32(32, 'w');
    const std::string w31x = std::string(31, 'w') + "x";
    const std::string w33(33, 'w');
    const std::string w32x = w32 + "x";
    struct Case {
        const char *typed;
        std::vector<const char *> candidates;
        const char *meant;
    } cases[] = {
        {"rlase", {"release"}, "release"},          // two letters dropped
        {"rlas", {"release"}, nullptr},             // three
        {"ab", {"abcd"}, nullptr},                  // two of four letters: half is too many
        {"abc", {"abcd"}, "abcd"},                  // one of four
        {"cat", {"bat", "cut"}, "bat"},             // equally near: the first
        {"cat", {"cxx", "cot"}, "cot"},             // a later, nearer one
        {"cta", {"cat", "cut"}, "cat"},             // a swap is one edit
        {"ilst", {"list"}, "list"},                 // so is a swap of the first two letters
        {w31x.c_str(), {w32.c_str()}, w32.c_str()}, // 32 letters, one changed
        {w32x.c_str(), {w33.c_str()}, nullptr},     // 33 letters: no word of ours
    };
    for (Case &c : cases) {
        c.candidates.push_back(nullptr);
        const char *got = nearestWord(c.typed, c.candidates.data());
        EXPECT_STREQ(got != nullptr ? got : "(none)", c.meant != nullptr ? c.meant : "(none)") << c.typed;
    }
}

TEST(NoCamera, NamesTheIdsAndWhatToCheck)
{
    struct Case {
        const char *what;
        int order;
        int nodes;
        std::vector<std::string> mentions;
        std::vector<std::string> notMentioned;
    } cases[] = {
        {"no HID device, no hidraw node: the system is the cause",
         0, 0,
         {"lists no device at all", "04da:091a", "301c:da11", "no /dev/hidraw* node at all", "container",
          "lsusb", "nembrel-camera list"},
         {}},
        {"no HID device, but nodes are there",
         0, 3, {"lists no device at all", "04da:091a", "301c:da11", "lsusb"}, {"/dev/hidraw*"}},
        {"devices but no camera", -1, 2, {"none of the HID devices", "04da:091a", "301c:da11", "lsusb"},
         {"/dev/hidraw*"}},
        {"the simulated camera: the system's nodes are not looked at",
         0, -1, {"04da:091a", "lsusb"}, {"/dev/hidraw*"}},
    };
    for (const Case &c : cases) {
        char text[1024];
        explainNoCamera(c.order, c.nodes, text, sizeof text);
        for (const std::string &m : c.mentions) {
            EXPECT_NE(std::string(text).find(m), std::string::npos) << c.what << ": " << text;
        }
        for (const std::string &m : c.notMentioned) {
            EXPECT_EQ(std::string(text).find(m), std::string::npos) << c.what << ": " << text;
        }
    }
}

TEST(NoCamera, CountsTheHidrawNodes)
{
    char dir[] = "/tmp/nembrel-dev-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string d(dir);
    EXPECT_EQ(countHidrawNodes(dir), 0);
    for (const char *name : {"hidraw0", "hidraw12", "tty0", "hid"}) {
        FILE *f = std::fopen((d + "/" + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    EXPECT_EQ(countHidrawNodes(dir), 2);
    EXPECT_EQ(countHidrawNodes((d + "/missing").c_str()), -1);
    for (const char *name : {"hidraw0", "hidraw12", "tty0", "hid"}) {
        unlink((d + "/" + name).c_str());
    }
    rmdir(dir);
}

TEST(LogPlace, TheOpenFileOrTheLibrarysReason)
{
    char dir[] = "/tmp/nembrel-log-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string d(dir);
    FILE *log = std::fopen((d + "/HIDWrapperJ.log").c_str(), "a");
    ASSERT_NE(log, nullptr);
    struct Case {
        const char *what;
        FILE *log;
        const char *problem;
        std::string says;
    } cases[] = {
        {"an open log: the file it really is", log, "ignored", "log: " + d + "/HIDWrapperJ.log"},
        {"no log, and the library's reason", nullptr, "HIDWrapperJ.log: more than one hard link",
         "log: none (HIDWrapperJ.log: more than one hard link)"},
        {"no log, and an empty reason", nullptr, "", "log: none"},
        {"no log, from a library that gives no reason", nullptr, nullptr, "log: none"},
        {"a reason with what a terminal must not get", nullptr, "logs\x1b[2J: a link", "log: none (logs\\x1b[2J: a link)"},
    };
    for (const Case &c : cases) {
        char text[512];
        describeLog(c.log, c.problem, text, sizeof text);
        EXPECT_EQ(std::string(text), c.says) << c.what;
    }
    // Renamed while open: still the file that is written, under its new name.
    ASSERT_EQ(rename((d + "/HIDWrapperJ.log").c_str(), (d + "/moved.log").c_str()), 0);
    char text[512];
    describeLog(log, nullptr, text, sizeof text);
    EXPECT_EQ(std::string(text), "log: " + d + "/moved.log");
    char small[12];
    describeLog(nullptr, "a long reason that does not fit", small, sizeof small);
    EXPECT_EQ(std::string(small), "log: none (");
    std::fclose(log);
    unlink((d + "/moved.log").c_str());
    rmdir(dir);
}

// A folder of files and links to check the rule on, removed at the end.
struct Tree {
    std::string root;
    std::vector<std::string> made;  // in the order made; removed in reverse
    Tree()
    {
        char dir[] = "/tmp/nembrel-libs-XXXXXX";
        root = mkdtemp(dir) != nullptr ? dir : "";
        chmod(root.c_str(), 0755);
    }
    std::string file(const std::string &name, mode_t mode)
    {
        std::string p = root + "/" + name;
        FILE *f = std::fopen(p.c_str(), "w");
        if (f != nullptr) {
            std::fclose(f);
        }
        chmod(p.c_str(), mode);
        made.push_back(p);
        return p;
    }
    std::string folder(const std::string &name, mode_t mode)
    {
        std::string p = root + "/" + name;
        mkdir(p.c_str(), mode);
        chmod(p.c_str(), mode);
        made.push_back(p);
        return p;
    }
    std::string link(const std::string &name, const std::string &target)
    {
        std::string p = root + "/" + name;
        EXPECT_EQ(symlink(target.c_str(), p.c_str()), 0) << p;
        made.push_back(p);
        return p;
    }
    ~Tree()
    {
        for (auto i = made.rbegin(); i != made.rend(); ++i) {
            if (rmdir(i->c_str()) != 0) {
                unlink(i->c_str());
            }
        }
        rmdir(root.c_str());
    }
};

TEST(TrustedLibraryPath, OnlyFilesNobodyElseCanChange)
{
    Tree t;
    ASSERT_FALSE(t.root.empty());
    const std::string &r = t.root;
    std::string lib = t.file("lib.so", 0755);
    t.file("open.so", 0666);
    t.file("group.so", 0775);
    t.folder("shared", 0777);
    t.file("shared/lib.so", 0755);
    t.folder("sticky", 01777);
    t.file("sticky/lib.so", 0755);
    t.folder("sub", 0755);
    t.file("sub/lib.so", 0755);
    t.folder("sub/sub2", 0755);
    t.link("abs.so", lib);
    t.link("rel.so", "sub/../lib.so");
    t.link("viafolder", "sub");
    t.link("loop", "loop");
    ASSERT_EQ(mkfifo((r + "/fifo.so").c_str(), 0644), 0);
    t.made.push_back(r + "/fifo.so");
    // A chain of links: chain0 -> chain1 -> ... -> chain8 -> lib.so (nine links), and chain1
    // (eight links).
    t.link("chain8", "lib.so");
    for (int i = 7; i >= 0; --i) {
        t.link("chain" + std::to_string(i), "chain" + std::to_string(i + 1));
    }
    struct Case {
        const char *what;
        std::string path;
        std::string resolved;  // empty: refused
        std::string why;       // a part of the reason
    } cases[] = {
        {"a file of ours in folders of ours and root's", lib, lib, ""},
        {"through the link's folder", r + "/viafolder/lib.so", r + "/sub/lib.so", ""},
        {"our link, absolute target", r + "/abs.so", lib, ""},
        {"our link, relative target through ..", r + "/rel.so", lib, ""},
        {"dots and doubled slashes", r + "//./sub/../lib.so", lib, ""},
        {"a file in a sticky folder everybody may write", r + "/sticky/lib.so", r + "/sticky/lib.so", ""},
        {"a chain of eight links", r + "/chain1", lib, ""},
        {"a chain of nine links", r + "/chain0", "", "more than 8 symbolic links"},
        {"a link to itself", r + "/loop", "", "more than 8 symbolic links"},
        {"a file others may write", r + "/open.so", "", r + "/open.so may be written by other users (mode 666)"},
        {"a file the group may write", r + "/group.so", "", "may be written by other users (mode 775)"},
        {"in a folder others may write", r + "/shared/lib.so", "",
         r + "/shared may be written by other users (mode 777)"},
        {"a FIFO (never opened: it would block)", r + "/fifo.so", "", r + "/fifo.so is not a regular file"},
        {"a folder", r + "/sub", "", "is not a regular file"},
        {"a file on the way", lib + "/x.so", "", lib + " is not a folder"},
        {"nothing there", r + "/missing.so", "", r + "/missing.so: No such file or directory"},
        {"the root", "/", "", "/ is not a regular file"},
        {"a path that ends in /. (the folder)", r + "/sticky/.", "",
         r + "/sticky/.: a path that ends in \"/.\" names a folder"},
        {"a path that ends in /..", r + "/sub/lib.so/..", "", r + "/sub/lib.so is not a folder"},
        {"a folder's path that ends in /..", r + "/sub/sub2/..", "",
         r + "/sub/sub2/..: a path that ends in \"/..\" names a folder"},
        {"a file with a slash after it", lib + "/", "", lib + "/: a path that ends in \"/\" names a folder"},
        {"an empty path", "", "", "the path is empty"},
    };
    for (const Case &c : cases) {
        char resolved[PATH_MAX] = "";
        char why[1024] = "";
        bool ok = trustedLibraryPath(c.path.c_str(), resolved, sizeof resolved, why, sizeof why);
        EXPECT_EQ(ok, !c.resolved.empty()) << c.what << ": " << why;
        if (ok) {
            EXPECT_EQ(std::string(resolved), c.resolved) << c.what;
        } else {
            EXPECT_NE(std::string(why).find(c.why), std::string::npos) << c.what << ": " << why;
        }
    }
    // A refusal names the whole path, however long it is.
    std::string deep;
    for (int i = 0; i < 19; ++i) {
        deep += (i > 0 ? "/" : "") + std::string(200, 'd');
        t.folder(deep, 0755);
    }
    {
        const std::string missing = r + "/" + deep + "/missing.so";
        char why[2 * PATH_MAX] = "";
        char resolved[PATH_MAX];
        EXPECT_FALSE(trustedLibraryPath(missing.c_str(), resolved, sizeof resolved, why, sizeof why));
        EXPECT_EQ(std::string(why), missing + ": No such file or directory");
        // A short path whose link leads past PATH_MAX: refused, not walked as a shorter path.
        std::string longer = t.link("longer", deep + "/" + std::string(255, 'y')) + "/" + std::string(100, 'z');
        EXPECT_FALSE(trustedLibraryPath(longer.c_str(), resolved, sizeof resolved, why, sizeof why));
        EXPECT_STREQ(why, "the path is too long");
    }
    // A relative path is taken from the working directory.
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(r.c_str()), 0);
    char resolved[PATH_MAX];
    char why[1024];
    EXPECT_TRUE(trustedLibraryPath("sub/lib.so", resolved, sizeof resolved, why, sizeof why)) << why;
    EXPECT_EQ(std::string(resolved), r + "/sub/lib.so");
    // A relative path that does not fit behind the working directory's.
    const std::string longName(PATH_MAX - 2, 'a');
    EXPECT_FALSE(trustedLibraryPath(longName.c_str(), resolved, sizeof resolved, why, sizeof why));
    EXPECT_STREQ(why, "the path is too long");
    // A relative path from a working directory that was removed: no folder to take it from.
    std::string gone = t.folder("gone", 0755);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    t.made.pop_back();
    EXPECT_FALSE(trustedLibraryPath("lib.so", resolved, sizeof resolved, why, sizeof why));
    EXPECT_STREQ(why, "the working directory cannot be named (No such file or directory)");
    ASSERT_EQ(chdir(cwd), 0);
    // The path as walked in a room of exactly its length and NUL, and of one byte less.
    std::vector<char> room(lib.size() + 2, 'x');
    EXPECT_TRUE(trustedLibraryPath(lib.c_str(), room.data(), lib.size() + 1, why, sizeof why)) << why;
    EXPECT_EQ(std::string(room.data()), lib);
    EXPECT_EQ(room.back(), 'x');
    EXPECT_FALSE(trustedLibraryPath(lib.c_str(), room.data(), lib.size(), why, sizeof why));
    EXPECT_STREQ(why, "the path is too long");
    if (geteuid() == 0) {
        // Another user's file, and another user's link to our file: neither is taken.
        std::string theirs = t.file("theirs.so", 0755);
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        std::string link = t.link("theirlink.so", lib);
        ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
        for (const std::string &p : {theirs, link}) {
            EXPECT_FALSE(trustedLibraryPath(p.c_str(), resolved, sizeof resolved, why, sizeof why)) << p;
            EXPECT_EQ(std::string(why), p + " belongs to another user (uid 65534)");
        }
    }
}

// A library under a root folder that another user owns, or that others may write, is refused
// with the root named, whatever the file: the root's owner could swap any folder below it. The
// root is a tmpfs in a mount namespace of a child process, chrooted into; needs root.
TEST(RootFolder, OfAnotherOwnerOrOpenToOthersIsRefused)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to mount a tmpfs in a mount namespace";
    }
    struct Case {
        const char *what;
        const char *options; // of the tmpfs that becomes "/"
        const char *why;     // empty: taken
    } cases[] = {
        {"root's, closed to others", "mode=0755,uid=0", ""},
        {"another user's", "mode=0755,uid=4242", "/ may be changed by other users"},
        {"open to others", "mode=0777,uid=0", "/ may be changed by other users"},
        {"open to its group", "mode=0775,uid=0", "/ may be changed by other users"},
    };
    for (const Case &c : cases) {
        char dir[] = "/tmp/nembrel-root-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        int answer[2];
        ASSERT_EQ(pipe(answer), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char why[1024] = "";
            char resolved[PATH_MAX] = "";
            // Which step of the set-up failed, or null.
            auto setUp = [&c, &dir]() -> const char * {
                if (unshare(CLONE_NEWNS) != 0) {
                    return "unshare";
                }
                if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                    return "a private namespace";
                }
                if (mount("tmpfs", dir, "tmpfs", 0, c.options) != 0) {
                    return "mount";
                }
                if (chroot(dir) != 0 || chdir("/") != 0) {
                    return "chroot";
                }
                int fd = open("/lib.so", O_CREAT | O_WRONLY | O_CLOEXEC, 0755);
                if (fd < 0) {
                    return "the library";
                }
                close(fd);
                return nullptr;
            };
            if (const char *failed = setUp()) {
                std::snprintf(why, sizeof why, "set-up failed at %s: %s", failed, std::strerror(errno));
            } else if (trustedLibraryPath("/lib.so", resolved, sizeof resolved, why, sizeof why)) {
                std::snprintf(why, sizeof why, "taken: %.1000s", resolved);
            }
            (void)!write(answer[1], why, std::strlen(why));
            _exit(0);
        }
        close(answer[1]);
        char why[1024] = "";
        ssize_t n = read(answer[0], why, sizeof why - 1);
        why[n > 0 ? n : 0] = '\0';
        close(answer[0]);
        waitpid(child, nullptr, 0);
        rmdir(dir);
        // In a chroot (a package build) "/" is no mount point and cannot be made private.
        if (std::strncmp(why, "set-up failed", 13) == 0) {
            GTEST_SKIP() << why;
        }
        EXPECT_STREQ(why, c.why[0] != '\0' ? c.why : "taken: /lib.so") << c.what;
    }
}

TEST(Help, WrapsAtTheWidthAndIndents)
{
    struct Case {
        const char *what;
        const char *lead;
        size_t indent;
        const char *text;
        size_t width;
        const char *printed;
    } cases[] = {
        {"fits on one line", "  list", 8, "the devices", 40, "  list  the devices\n"},
        {"wrapped under the indent", "  a", 4, "one two three four", 14, "  a one two\n    three four\n"},
        {"a lead longer than the indent", "  --camera-library=PATH", 6, "load it", 40,
         "  --camera-library=PATH\n      load it\n"},
        {"no lead", "", 0, "one two three", 7, "one two\nthree\n"},
        {"a word longer than the line", "", 2, "abcdefghij k", 5, "  abcdefghij\n  k\n"},
        {"a line of exactly the width", "  a", 4, "one two", 11, "  a one two\n"},
        {"a word one past the width", "  a", 4, "one two", 10, "  a one\n    two\n"},
        {"a lead one short of the indent", "  ab", 5, "x", 40, "  ab x\n"},
        {"a lead as long as the indent", "  abc", 5, "x", 40, "  abc\n     x\n"},
        {"runs of blanks", "", 0, "  one   two  ", 40, "one two\n"},
    };
    for (const Case &c : cases) {
        char buffer[256] = "";
        FILE *out = fmemopen(buffer, sizeof buffer, "w");
        ASSERT_NE(out, nullptr);
        printWrapped(out, c.lead, c.indent, c.text, c.width);
        std::fclose(out);
        EXPECT_STREQ(buffer, c.printed) << c.what;
    }
}

} // namespace

// Who may read and write a node, as the kernel decides with a POSIX ACL: the ACL's mask limits
// its named entries and the owning group, not the owner; a matching group that does not grant
// both read and write denies, whatever "other" allows.
struct AccessCase {
    const char *sentence;
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::vector<Acl::Entry> entries;
    int mask; // -1: no mask
    bool allowed;
    const char *how;
    int groupObj = -1; // the ACL's entry for the owning group; -1: none
};

TEST(DoctorAccess, IsDecidedAsTheKernelDecides)
{
    Identity alice{};
    std::snprintf(alice.name, sizeof alice.name, "alice");
    alice.uid = 4242;
    alice.groups[0] = 4242;
    alice.groups[1] = 46;
    alice.groupCount = 2;
    const AccessCase cases[] = {
        {"owner", 4242, 0, 0600, {}, -1, true, "as its owner"},
        {"owner without write", 4242, 46, 0466, {}, -1, false, "as its owner"},
        {"group plugdev", 0, 46, 0660, {}, -1, true, "through the node's group"},
        {"group read only, other rw", 0, 46, 0646, {}, -1, false, "its group's permissions are not read and write"},
        {"root's alone", 0, 0, 0600, {}, -1, false, "as any other user"},
        {"other rw", 0, 0, 0666, {}, -1, true, "as any other user"},
        {"the seat's ACL entry", 0, 0, 0660, {{true, 4242, 6}}, 6, true, "through the ACL's entry for this user"},
        {"an ACL entry cut by the mask",
         0,
         0,
         0640,
         {{true, 4242, 6}},
         4,
         false,
         "through the ACL's entry for this user"},
        {"an ACL entry for another user", 0, 0, 0660, {{true, 1000, 6}}, 6, false, "as any other user"},
        {"an ACL group entry",
         0,
         0,
         0600,
         {{false, 46, 6}},
         6,
         true,
         "through the ACL's entry for a group of this user"},
        {"the group masked",
         0,
         46,
         0660,
         {{true, 1000, 6}},
         4,
         false,
         "its group's permissions are not read and write"},
        // The mode's group bits show the mask, not the owning group's own entry.
        {"the owning group's entry closed, the mask open",
         0,
         46,
         0660,
         {{true, 1000, 6}},
         6,
         false,
         "its group's permissions are not read and write",
         0},
    };
    for (const AccessCase &c : cases) {
        Acl acl{};
        acl.present = !c.entries.empty() || c.mask >= 0;
        for (const Acl::Entry &e : c.entries) {
            acl.entries[acl.count++] = e;
        }
        acl.hasMask = c.mask >= 0;
        acl.mask = c.mask >= 0 ? static_cast<unsigned>(c.mask) : 0;
        acl.hasGroupObj = c.groupObj >= 0;
        acl.groupObj = c.groupObj >= 0 ? static_cast<unsigned>(c.groupObj) : 0;
        acl.present = acl.present || acl.hasGroupObj;
        const char *how = "";
        EXPECT_EQ(mayReadWrite(alice, c.owner, c.group, c.mode, acl, &how), c.allowed) << c.sentence;
        EXPECT_STREQ(how, c.how) << c.sentence;
    }
    Identity root = alice;
    root.uid = 0;
    const char *how = "";
    EXPECT_TRUE(mayReadWrite(root, 0, 0, 0600, Acl{}, &how));
}

// A message's <words> filled in, and the text cut to its buffer, never past it.
TEST(DoctorMessages, FillTheirWordsWithinTheBuffer)
{
    const char *values[] = {"node", "/dev/hidraw1", "group", "plugdev", nullptr};
    char out[128];
    fillWords("<node> of <group>, <unknown>", values, out, sizeof out);
    EXPECT_STREQ(out, "/dev/hidraw1 of plugdev, <unknown>");
    char small[8];
    std::memset(small, 'x', sizeof small);
    fillWords("<node> of <group>", values, small, sizeof small);
    EXPECT_STREQ(small, "/dev/hi");
    // A value cut short loses its last character or escape whole, and nothing comes after it: a
    // half character would make the JSON output no UTF-8, a half escape shows another text.
    struct Cut {
        const char *value;
        size_t size;
        const char *filled;
    } cuts[] = {
        {"a\xc3\xa9", 3, "a"},               // room for "a" and half of a two-byte character
        {"a\\u00e9", 6, "a"},                // room for five bytes of a six-byte escape
        {"a\\\\b", 4, "a\\\\"},              // the escaped backslash fits whole
        {"\xe2\x82\xac", 4, "\xe2\x82\xac"}, // a three-byte character that just fits
    };
    for (const Cut &c : cuts) {
        const char *v[] = {"v", c.value, nullptr};
        char cut[16];
        fillWords("<v>!", v, cut, c.size);
        EXPECT_STREQ(cut, c.filled) << c.value;
    }
    // Every message names a check of the table, and a problem has an exit code of doctor's.
    for (const DoctorMessageRow &row : kDoctorMessages) {
        bool known = false;
        for (size_t i = 0; i < kDoctorCheckCount; ++i) {
            known = known || std::strcmp(kDoctorChecks[i].name, row.check) == 0;
        }
        EXPECT_TRUE(known) << row.name;
        EXPECT_EQ(row.verdict == Verdict::kProblem, row.code != kExitOk && row.code != kExitNotSeen) << row.name;
    }
}
