// realstack-driver: the host's session through libNembrel.so's exports, on the real hidapi
// (hidraw backend) and the real kernel HID stack, against a camera on one of two transports:
// virtual-camera on /dev/uhid, or gadget-camera, a USB HID gadget on the dummy host controller.
//
//   realstack-driver CASE --camera VIRTUAL_CAMERA --gadget GADGET_CAMERA --data DIR
//                    [--libusb-tool TOOL]
//
// DIR holds the list of cases (DIR/cases, realstack/cases in the sources: each case's
// transport, camera model, script of host calls, expected log and camera options) and the
// expected logs (DIR/expected, tests/camera/expected in the sources).
//
// Runs in the directory where the library writes HIDWrapperJ.log (the library opens it when it
// is loaded, so the caller changes into a fresh directory first). It starts the camera as a
// child, waits for its hidraw node, runs the case, stops the camera, and checks the results of
// the exports, the reports that the camera received and the lines of the log. It prints one
// "ok"/"FAIL" line per check, the log and the camera's record, and last one line
// "REALSTACK PASS <case>" or "REALSTACK FAIL <case>".
#include "NembrelHidapi.h"

#include <dirent.h>
#include <linux/ioctl.h>
#include <linux/hidraw.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "CameraModels.h"
#include "ExpectedLog.h"
#include "HostSession.h"
#include "Nembrel.h"
#include "Sleep.h"
// The JNI-only exports; they ignore their JNIEnv and object, so null is fine.
#include "NembrelJni.h"

namespace {

using Lines = std::vector<std::string>;

int failures = 0;
// The camera is a USB gadget: it receives reports without the report-ID byte.
bool usb = false;

__attribute__((format(printf, 2, 3))) void check(bool ok, const char *format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    printf("  %s %s\n", ok ? "ok  " : "FAIL", text);
    fflush(stdout);
    if (!ok) {
        ++failures;
    }
}

void expectEq(long long got, long long want, const char *what)
{
    check(got == want, "%s = %lld%s", what, got, got == want ? "" : (" (expected " + std::to_string(want) + ")").c_str());
}

void sleepMs(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

Lines readLines(const std::string &path)
{
    Lines lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The log's texts without the time stamps ("Fri Dec 11 15:47:30 2026" and a tab).
Lines logTexts(const std::string &path = "HIDWrapperJ.log")
{
    Lines texts;
    for (const std::string &line : readLines(path)) {
        size_t tab = line.find('\t');
        texts.push_back(tab == 24 ? line.substr(25) : line);
    }
    return texts;
}

// A report of `length` bytes as the library writes it (report ID 0, the command, zeros), in the
// camera's record: uhid hands it over whole; on USB, usbhid sends it without the report ID.
std::string report(int command, size_t length = kShortReportLength)
{
    size_t first = usb ? 1 : 0;
    std::string s = "write " + std::to_string(length - first);
    char hex[4];
    for (size_t i = first; i < length; ++i) {
        snprintf(hex, sizeof hex, " %02x", i == 1 ? command : 0);
        s += hex;
    }
    return s;
}

struct Camera {
    pid_t pid = -1;
    std::string record = "camera.rec";

    void start(const std::string &binary, const char *model, const Lines &extra)
    {
        std::vector<std::string> args = {binary, "--model", model, "--record", record};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char *> argv;
        for (std::string &a : args) {
            argv.push_back(&a[0]);
        }
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            execv(binary.c_str(), argv.data());
            perror("exec virtual-camera");
            _exit(127);
        }
    }
    // Unplugs it (SIGTERM: UHID_DESTROY) if it still runs, and reaps it.
    bool stop()
    {
        if (pid <= 0) {
            return true;
        }
        kill(pid, SIGTERM);
        for (int i = 0; i < 300; ++i) {
            int st = 0;
            if (waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(st) && WEXITSTATUS(st) == 0;
            }
            sleepMs(10);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return false;
    }
    Lines writes() const
    {
        Lines w;
        for (const std::string &l : readLines(record)) {
            if (l.compare(0, 6, "write ") == 0) {
                w.push_back(l);
            }
        }
        return w;
    }
};

std::string narrow(const wchar_t *w)
{
    if (w == nullptr) {
        return "(null)";
    }
    std::string s;
    for (; *w != 0; ++w) {
        s += *w < 128 ? static_cast<char>(*w) : '?';
    }
    return s;
}

// Waits until hidapi lists the camera (present) or no longer does (!present); gives its path.
std::string waitForCamera(unsigned short vid, unsigned short pid, bool present, bool describe)
{
    double deadline = now() + 10;
    std::string path;
    for (;;) {
        hid_device_info *list = hid_enumerate(vid, pid);
        path = list != nullptr && list->path != nullptr ? list->path : "";
        if (list != nullptr && describe) {
            for (hid_device_info *d = list; d != nullptr; d = d->next) {
                printf("  hidapi: path=%s vendor=0x%04x product=0x%04x usage_page=0x%04x usage=0x%04x "
                       "bus_type=%d interface=%d manufacturer=\"%s\" product=\"%s\" serial=\"%s\"\n",
                       d->path, d->vendor_id, d->product_id, d->usage_page, d->usage, static_cast<int>(d->bus_type),
                       d->interface_number, narrow(d->manufacturer_string).c_str(),
                       narrow(d->product_string).c_str(), narrow(d->serial_number).c_str());
            }
            check(list->next == nullptr, "one hidapi entry for the camera");
            check(list->usage_page == kCameraUsagePage && list->usage == 0x0001,
                  "usage page 0x%04x, usage 0x%04x from the report descriptor", list->usage_page, list->usage);
            if (usb) {
                // What a camera on a practice's PC shows and uhid cannot: the USB descriptors.
                std::string maker = narrow(list->manufacturer_string);
                const char *want = "";
                for (const nembrel_camera_model &m : nembrel_camera_models) {
                    want = m.vendor == vid && m.product == pid ? m.title : want;
                }
                check(maker == want, "manufacturer \"%s\" from the USB string descriptor", maker.c_str());
                check(list->bus_type == HID_API_BUS_USB, "bus type USB (%d)", static_cast<int>(list->bus_type));
                check(list->interface_number == 0, "interface %d", list->interface_number);
            }
        }
        hid_free_enumeration(list);
        bool gone = path.empty();
        if (present != gone) {
            return path;
        }
        if (now() > deadline) {
            check(false, "camera %s within 10 s", present ? "appeared" : "disappeared");
            return path;
        }
        sleepMs(20);
    }
}

void jni(const char *name, jlong (*fn)(JNIEnv *, jobject), long long want)
{
    expectEq(fn(nullptr, nullptr), want, name);
}

#define FREEZE NEMBREL_JNI(freeze)
#define UNFREEZE NEMBREL_JNI(unfreeze)
#define SAVE NEMBREL_JNI(save)

// Runs `command`, printing its output with `prefix`; gives its exit code and output.
int runTool(const std::string &command, const char *prefix, std::string *text)
{
    FILE *out = popen((command + " 2>&1").c_str(), "r");
    check(out != nullptr, "%s runs", command.c_str());
    if (out == nullptr) {
        return -1;
    }
    char buffer[512];
    while (fgets(buffer, sizeof buffer, out) != nullptr) {
        *text += buffer;
        printf("%s %s", prefix, buffer);
    }
    int status = pclose(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void expectText(const std::string &text, const Lines &parts, const char *what)
{
    for (const std::string &p : parts) {
        check(text.find(p) != std::string::npos, "%s says \"%s\"", what, p.c_str());
    }
}

// nembrel-camera built on hidapi's libusb backend, with the case's model's gadget attached. That
// backend reads no report descriptor (it would have to take the interface from usbhid), so it
// gives usage page 0, and discovery passes the camera over: list says why, and the library's
// init gives -1. The tool runs in a directory of its own, for its library's log.
void libusbTool(const std::string &tool, const nembrel_camera_model &model)
{
    std::string text;
    expectEq(runTool(tool + " list", "libusb list|", &text), 3, "exit code of list (no camera to choose)");
    expectText(text,
               {std::string(model.title) + " camera ids, but usage page 0: passed over by discovery",
                "none of them a camera that discovery would choose", "the HID layer reports no usage page for it"},
               "list");
    text.clear();
    mkdir("libusb", 0755);
    expectEq(runTool("cd libusb && " + tool + " status", "libusb status|", &text), 3, "exit code of status");
    expectText(text, {"-1  HID devices, but no " NEMBREL_CAMERA_TITLES_OR " camera among them"}, "status (init)");
    char noCamera[128];
    snprintf(noCamera, sizeof noCamera, NEMBREL_LOG_NO_CAMERA, 1);
    bool found = false;
    for (const std::string &l : logTexts("libusb/HIDWrapperJ.log")) {
        printf("libusb log| %s\n", l.c_str());
        found = found || l == noCamera;
    }
    check(found, "the libusb library's log says \"%s\"", noCamera);
}

Lines operator+(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One line of the list of cases.
struct Case {
    std::string name, transport, model, script, log;
    Lines options;
};

// The case of that name from the list; false when it is not there or its line is not whole.
bool findCase(const std::string &list, const std::string &name, Case *found)
{
    for (const std::string &line : readLines(list)) {
        std::istringstream words(line);
        Case c;
        if (!(words >> c.name) || c.name[0] == '#' || c.name != name) {
            continue;
        }
        words >> c.transport >> c.model >> c.script >> c.log;
        for (std::string o; words >> o;) {
            c.options.push_back(o);
        }
        *found = c;
        return (c.transport == "uhid" || c.transport == "usb") && nembrel_camera_model_named(c.model.c_str()) != 0 &&
               !c.log.empty();
    }
    return false;
}

// The expected log of a scenario, with the values of this run put in.
Lines expectedLog(const std::string &dir, const std::string &scenario, const expected::Values &values)
{
    Lines want;
    check(expected::readLog(dir, scenario, values, &want), "%s/%s.txt read", dir.c_str(), scenario.c_str());
    return want;
}

void expectLines(const Lines &got, const Lines &want, const char *what)
{
    std::string difference = expected::difference(got, want);
    check(difference.empty(), "%s: %zu lines as expected", what, want.size());
    printf("%s", difference.c_str());
}

// ---- the host's session, one table for the whole-session cases and the soak --------------
//
// Each step of a host's whole session (HostSession.h), in its order: its result with the camera there throughout,
// the results the host's documentation allows when the camera may have gone before or during
// it, and the longest the library may pause in it (the documentation's figures; the user's
// pause is the host's own).
constexpr long kCameraNumber = -1000; // init's result: the camera's number, its model's offset + 1 here
constexpr long kWritten = -2000;      // a toggle's result when written: its model's command report's length
constexpr int kMostGone = 3;

struct SessionCall {
    HostStep step;
    long (*call)();
    long whole;
    long gone[kMostGone];
    int goneCount;
    unsigned long pauseMs;
};

char gSerial[16];

long callUnloadHID()
{
    return NEMBREL_JNI(unloadHID)(nullptr, nullptr);
}
long callFreeze()
{
    return FREEZE(nullptr, nullptr);
}
long callUnfreeze()
{
    return UNFREEZE(nullptr, nullptr);
}
long callSave()
{
    return SAVE(nullptr, nullptr);
}
// The serial number is an empty string: anything else is a result of its own (-2).
long callSerial()
{
    gSerial[0] = '\0';
    long r = getSerialNumber(gSerial, sizeof gSerial);
    return gSerial[0] == '\0' ? r : -2;
}
// resume reads the oldest answer at once: the host's user pauses between two clicks, so that
// a slow guest's answers have arrived (on the soak's clock when its pauses are virtual).
long userPause()
{
    msleep(300);
    return 0;
}

constexpr SessionCall kSession[] = {
    {HostStep::kInit, [] { return long{init()}; }, kCameraNumber, {kCameraNumber, 0, -1}, 3, 0},
    {HostStep::kSelectDevice, [] { return long{selectDevice()}; }, 1, {1, 0}, 2, 0},
    {HostStep::kOpenDevice, [] { return long{openDevice()}; }, 1, {1, 0}, 2, 21000},
    {HostStep::kToggleLight, [] { return long{toggleLight()}; }, kWritten, {kWritten, 0}, 2, 1000},
    {HostStep::kToggleZoom, [] { return long{toggleZoom()}; }, kWritten, {kWritten, 0}, 2, 800},
    {HostStep::kFreeze, callFreeze, 0, {0, 1}, 2, 0},
    {HostStep::kUnfreeze, callUnfreeze, 0, {0, 1}, 2, 0},
    {HostStep::kSave, callSave, 0, {0, 1}, 2, 0},
    {HostStep::kUserPause, userPause, 0, {0}, 1, 300},
    {HostStep::kResume, [] { return long{resume()}; }, 1, {1, 0}, 2, 0},
    {HostStep::kGetSerialNumber, callSerial, 1, {1}, 1, 0},
    {HostStep::kUnselect, [] { return long{unselect()}; }, 0, {0}, 1, 1000},
    {HostStep::kUnselectAgain, [] { return long{unselect()}; }, 0, {0}, 1, 1000},
    // The log is closed by now: it leaves no line and the camera no report.
    {HostStep::kUnloadHID, callUnloadHID, 0, {0}, 1, 500},
};
constexpr size_t kSessionCalls = sizeof kSession / sizeof kSession[0];

constexpr bool followsTheHostSession()
{
    if (kSessionCalls != kHostSessionSteps) {
        return false;
    }
    for (size_t i = 0; i < kSessionCalls; ++i) {
        if (kSession[i].step != kHostSession[i].step) {
            return false;
        }
    }
    return true;
}
static_assert(followsTheHostSession(), "a row for each step of the host's session, in its order");
constexpr size_t kAfterSelect = 2;

void runSession(const Case &c, const std::string &cameraBinary, const std::string &libusbToolPath,
                const std::string &expectedDir)
{
    usb = c.transport == "usb";
    const nembrel_camera_model &model = *nembrel_camera_model_at(nembrel_camera_model_named(c.model.c_str()));
    bool full = model.bring_up == NEMBREL_BRING_UP_FULL;
    unsigned short vid = model.vendor;
    unsigned short pid = model.product;
    std::string powerOn = report(kCmdPowerOn, model.power_on_length);
    std::string release = report(kCmdRelease, model.release_length);
    // The one-byte commands, in the model's command report.
    auto command = [&model](int code) { return report(code, model.command_length); };

    Camera cam;
    cam.start(cameraBinary, c.model.c_str(), c.options);
    std::string path = waitForCamera(vid, pid, true, true);
    if (c.script == "libusb-tool") {
        libusbTool(libusbToolPath, model);
        check(cam.stop(), "camera ended cleanly");
        for (const std::string &l : readLines(cam.record)) {
            printf("camera| %s\n", l.c_str());
        }
        return;
    }

    expectEq(init(), 1 + model.order_offset, "init()");
    double t0 = now();
    expectEq(selectDevice(), 1, "selectDevice()");
    Lines camWrites;
    char serial[16] = "";
    if (c.script == "whole-session") {
        // The host's calls after selecting, each with its result in a whole session.
        for (size_t i = kAfterSelect; i < kSessionCalls; ++i) {
            long whole = kSession[i].whole == kWritten ? long{model.command_length} : kSession[i].whole;
            expectEq(kSession[i].call(), whole, kHostSession[i].name);
        }
        // Brought up fully, the camera is in extended mode (power, extended, light) for the toggles:
        // light off, then zoom on; powered on alone, the library last read the status of the
        // camera asleep (0), then of it powered.
        const int lightOff = kCmdExtended & kLightOffMask;
        const int zoomOn = lightOff | kStatusZoom;
        camWrites = full ? Lines{powerOn,
                                 command(kCmdExtended),
                                 command(lightOff),
                                 command(zoomOn),
                                 command(kCmdFreeze),
                                 command(kCmdUnfreeze),
                                 command(kCmdSave),
                                 command(zoomOn | kStatusFreezed),
                                 release}
                         : Lines{powerOn,
                                 command(kStatusLight),
                                 command(kStatusZoom),
                                 command(kCmdFreeze),
                                 command(kCmdUnfreeze),
                                 command(kCmdSave),
                                 command(kStatusPower | kStatusFreezed),
                                 release};
    } else if (c.script == "power-light-release") {
        // Without an OUT endpoint the gadget side keeps one SET_REPORT at a time: a second one
        // that arrives before the camera has read the first replaces it (freeze, unfreeze and
        // save follow each other without an answer in between). A camera handles each control
        // request as it comes, so this case sends only commands that the library waits on.
        expectEq(openDevice(), 1, "openDevice()");
        expectEq(toggleLight(), long{model.command_length}, "toggleLight()");
        expectEq(unselect(), 0, "unselect()");
        camWrites = {powerOn, command(kStatusLight), release};
    } else if (c.script == "notice-dropped" || c.script == "notice-read") {
        // Power on queues 0x00 and 0x01 (not drained for Somia); save queues the 7-byte notice
        // and the status 0x01. With the 16-byte input report of the descriptor the kernel drops
        // the notice ("Event data for report 0 was too short (16 vs 7)"); with a 7-byte input
        // report declared (notice-read) it reaches the library, which rejects it with no line.
        bool notice = c.script == "notice-read";
        expectEq(openDevice(), 1, "openDevice()");
        jni("save", SAVE, 0);
        sleepMs(300);
        expectEq(getStatus(), 0, "getStatus() (power-on backlog)");
        expectEq(getStatus(), kStatusPower, "getStatus() (power-on backlog)");
        if (notice) {
            expectEq(getStatus(), -1, "getStatus() (the 7-byte notice, rejected)");
        }
        expectEq(getStatus(), kStatusPower, "getStatus() (status after save)");
        expectEq(getStatus(), -1, "getStatus() (nothing queued)");
        expectEq(unselect(), 0, "unselect()");
        camWrites = {powerOn, command(kCmdSave), release};
    } else if (c.script == "unplug-open") {
        // The camera is pulled out between selectDevice and openDevice.
        check(cam.stop(), "camera unplugged itself on SIGTERM");
        waitForCamera(vid, pid, false, false);
        check(access(path.c_str(), F_OK) != 0, "%s is gone", path.c_str());
        // No camera is open at the end, so openDevice gives its failure value 0 (the
        // simulated-camera tests expect the same).
        expectEq(openDevice(), 0, "openDevice()");
        expectEq(toggleLight(), 0, "toggleLight()");
        expectEq(toggleZoom(), 0, "toggleZoom()");
        jni("freeze", FREEZE, 0);
        jni("unfreeze", UNFREEZE, 0);
        jni("save", SAVE, 0);
        expectEq(resume(), 0, "resume()");
        expectEq(getStatus(), -1, "getStatus()");
        expectEq(getSerialNumber(serial, sizeof serial), 1, "getSerialNumber()");
        expectEq(unselect(), 0, "unselect()");
        camWrites = {};
    } else if (c.script == "unplug-commands") {
        // The camera answers power on, then is pulled out as the light command arrives.
        expectEq(openDevice(), 1, "openDevice()");
        expectEq(toggleLight(), long{model.command_length}, "toggleLight()");
        expectEq(toggleZoom(), 0, "toggleZoom()");
        jni("freeze", FREEZE, 1);
        jni("unfreeze", UNFREEZE, 1);
        jni("save", SAVE, 1);
        expectEq(resume(), 1, "resume()");
        expectEq(getStatus(), -1, "getStatus()");
        expectEq(unselect(), 0, "unselect()");
        expectEq(selectDevice(), 0, "selectDevice() after the release");
        camWrites = {powerOn, command(kStatusLight)};
    } else {
        check(false, "a script \"%s\" to run", c.script.c_str());
    }
    printf("  session took %.1f s\n", now() - t0);

    bool stopped = cam.stop();
    if (c.script != "unplug-open") {
        check(stopped, "camera ended cleanly");
    }
    expectLines(cam.writes(), camWrites, "reports the camera received");
    // uhid has no USB device behind it: hidapi gives an empty manufacturer text, which discovery
    // logs for the Panasonic model; a USB camera's comes from its string descriptor. The library
    // logs hid_error's text for a failed write: hidraw's for a USB device that is gone; what
    // uhid gives is not checked.
    expected::Values values = {
        {"PATH", path}, {"MAKER", usb ? model.title : ""}, {"ERROR", usb ? "No such device" : ""}};
    Lines want = expectedLog(expectedDir, "discovery-" + c.model, values);
    want = want + expectedLog(expectedDir, c.log, values);
    expectLines(logTexts(), want, "log lines");

    for (const std::string &l : readLines("HIDWrapperJ.log")) {
        printf("log| %s\n", l.c_str());
    }
    for (const std::string &l : readLines(cam.record)) {
        printf("camera| %s\n", l.c_str());
    }
}

// ---- enumerations and opens racing removals (script init-race) ---------------------------
//
// Two host processes call init again and again, one of them also selecting, opening, reading the
// status, toggling the light and releasing whenever it finds the camera, while the driver plugs
// the camera in and pulls it out (kRaceCycles times, at a random moment 0 to 150 ms after its
// hidraw node appears). The hosts share their counts with the driver through anonymous shared
// memory; a host killed by a signal is counted and started again.
//
// Two windows in which an unplug used to kill the host are widened, so that an unplug meets them
// often rather than about once in 70 cycles: hidapi's read of a device's uevent during the
// enumeration (udev_device_get_sysattr_value, after which hidapi 0.13.1 passed the NULL of a
// device gone to strlen), and the first ioctl after hid_open_path's open (after which 0.13.1 wrote
// into the device it had freed). The stand-ins below, which the executable's definitions put
// ahead of libudev's and the C library's, pause before the real call while a race runs; the
// kernel, udev's data and hidapi stay the real ones. The library's own pauses (msleep) are not
// taken in the race, so that a host makes many calls per plug.

constexpr int kRaceCycles = 100;
constexpr long kMaxPluggedMs = 150;
constexpr long kWidenUs = 2000;
constexpr int kMaxCycles = 1000;

enum RaceCall { kInit, kSelect, kOpen, kStatus, kLight, kUnselect, kRaceCalls };
const char *const kRaceCallNames[kRaceCalls] = {"init",      "selectDevice", "openDevice",
                                                "getStatus", "toggleLight",  "unselect"};

struct RaceState {
    int racing;                  // the stand-ins widen their windows
    int stop;                    // the host ends its loop
    int cycle;                   // the plug cycle the driver is in
    long calls[kRaceCalls];      // calls made
    long unexpected[kRaceCalls]; // results outside the call's documented values
    long lastUnexpected[kRaceCalls];
    long inits[3];              // init's results: 0, -1, the camera's number
    long goneUevents;           // uevent reads that found the device gone (enumeration hit)
    long goneOpens;             // opens whose device went away before the first ioctl (open hit)
    int inCall[2];              // the call each host (enumerating, session) is in
    long crashesIn[kRaceCalls]; // hosts killed, by the call they were in
    unsigned char enumerationHit[kMaxCycles];
    unsigned char openHit[kMaxCycles];
};
RaceState *race = nullptr;

// The library's pauses this process asked for (the soak's clock), and whether the soak takes
// them only on that clock.
unsigned long pausedMs = 0;
bool virtualPauses = false;

bool racing()
{
    return race != nullptr && __atomic_load_n(&race->racing, __ATOMIC_RELAXED) != 0;
}

void pauseUs(long us)
{
    struct timespec ts = {us / 1000000, (us % 1000000) * 1000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void count(long *counter)
{
    __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
}

void markCycle(unsigned char *hits)
{
    int c = __atomic_load_n(&race->cycle, __ATOMIC_RELAXED);
    if (c >= 0 && c < kMaxCycles) {
        __atomic_store_n(&hits[c], 1, __ATOMIC_RELAXED);
    }
}

} // namespace

struct udev_device;

// The stand-ins, exported from the executable (realstack/CMakeLists.txt) so that the libraries'
// calls bind to them first.
extern "C" const char *udev_device_get_sysattr_value(struct udev_device *device, const char *name)
{
    using Real = const char *(*)(struct udev_device *, const char *);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "udev_device_get_sysattr_value"));
    if (real == nullptr) {
        return nullptr;
    }
    bool widened = racing() && name != nullptr && strcmp(name, "uevent") == 0;
    if (widened) {
        pauseUs(kWidenUs);
    }
    const char *value = real(device, name);
    if (widened && value == nullptr) {
        count(&race->goneUevents);
        markCycle(race->enumerationHit);
    }
    return value;
}

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *argument = va_arg(ap, void *);
    va_end(ap);
    using Real = int (*)(int, unsigned long, ...);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioctl"));
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    // hidapi's first ioctl on a node it has just opened.
    bool widened = racing() && request == HIDIOCGRDESCSIZE;
    if (widened) {
        pauseUs(kWidenUs);
    }
    int r = real(fd, request, argument);
    if (widened && r < 0 && errno == ENODEV) {
        int saved = errno;
        count(&race->goneOpens);
        markCycle(race->openHit);
        errno = saved;
    }
    return r;
}

void sweepPause(unsigned long ms); // unplug-sweep.cpp

// The library's pauses: counted on the soak's clock; not taken while a race runs or when the
// soak's pauses are virtual; shortened during the unplug sweep.
int msleep(unsigned long ms)
{
    pausedMs += ms;
    if (!racing() && !virtualPauses) {
        sweepPause(ms);
    }
    return 1;
}

namespace {

// Whether a hidraw node is there (the guest has no other HID device).
bool hidrawPresent()
{
    DIR *d = opendir("/sys/class/hidraw");
    if (d == nullptr) {
        return false;
    }
    bool any = false;
    while (struct dirent *e = readdir(d)) {
        any = any || e->d_name[0] != '.';
    }
    closedir(d);
    return any;
}

bool waitForHidraw(bool present)
{
    double deadline = now() + 10;
    while (hidrawPresent() != present) {
        if (now() > deadline) {
            return false;
        }
        sleepMs(2);
    }
    return true;
}

// Which call the host is about to make, for the report of a host that is killed in it.
int hostIndex = 0;

void entering(RaceCall call)
{
    __atomic_store_n(&race->inCall[hostIndex], static_cast<int>(call), __ATOMIC_RELAXED);
}

void expectIn(RaceCall call, long got, std::initializer_list<long> allowed)
{
    count(&race->calls[call]);
    for (long a : allowed) {
        if (got == a) {
            return;
        }
    }
    count(&race->unexpected[call]);
    __atomic_store_n(&race->lastUnexpected[call], got, __ATOMIC_RELAXED);
}

// A host: init in a loop, and with `sessions` a short session whenever it finds the camera.
// Each result must be one the host's documentation allows for a camera that may be gone at any
// moment.
long gRaceWritten = 2; // a toggle's result when written: the case's model's command report's length

[[noreturn]] void raceHost(long cameraNumber, bool sessions)
{
    hostIndex = sessions ? 1 : 0;
    while (__atomic_load_n(&race->stop, __ATOMIC_RELAXED) == 0) {
        entering(kInit);
        long r = init();
        expectIn(kInit, r, {0, -1, cameraNumber});
        count(&race->inits[r == 0 ? 0 : r == -1 ? 1 : 2]);
        if (!sessions || r != cameraNumber) {
            continue;
        }
        entering(kSelect);
        expectIn(kSelect, selectDevice(), {0, 1});
        entering(kOpen);
        expectIn(kOpen, openDevice(), {0, 1});
        entering(kStatus);
        long status = getStatus();
        count(&race->calls[kStatus]);
        if (status < -1 || status > 255) {
            count(&race->unexpected[kStatus]);
            __atomic_store_n(&race->lastUnexpected[kStatus], status, __ATOMIC_RELAXED);
        }
        entering(kLight);
        expectIn(kLight, toggleLight(), {0, gRaceWritten});
        entering(kUnselect);
        expectIn(kUnselect, unselect(), {0});
    }
    _exit(0);
}

// Two hosts at once: one that only enumerates, as a host does at every start and reconnect, and
// one that also drives the camera it finds.
struct RaceHost {
    pid_t pid;
    bool sessions;
};

pid_t startRaceHost(long cameraNumber, bool sessions)
{
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        raceHost(cameraNumber, sessions);
    }
    return pid;
}

// Counts a host that ended (a crash when a signal ended it) and starts another in its place.
void reapRaceHost(RaceHost *host, long cameraNumber, int cycle, int *crashes, bool restart)
{
    int st = 0;
    if (host->pid <= 0 || waitpid(host->pid, &st, restart ? WNOHANG : 0) != host->pid) {
        return;
    }
    if (WIFSIGNALED(st)) {
        ++*crashes;
        int call = __atomic_load_n(&race->inCall[host->sessions ? 1 : 0], __ATOMIC_RELAXED);
        count(&race->crashesIn[call]);
        printf("  %s host killed by signal %d (%s) in %s, cycle %d\n", host->sessions ? "session" : "enumerating",
               WTERMSIG(st), strsignal(WTERMSIG(st)), kRaceCallNames[call], cycle + 1);
    } else if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        check(false, "host ended with status 0x%x in cycle %d", st, cycle + 1);
    }
    host->pid = restart ? startRaceHost(cameraNumber, host->sessions) : -1;
}

// The first whole-session case of the same transport and model, for the session after the race.
std::string wholeSessionCase(const std::string &list, const Case &raced)
{
    for (const std::string &line : readLines(list)) {
        std::istringstream words(line);
        Case c;
        if ((words >> c.name >> c.transport >> c.model >> c.script) && c.name[0] != '#' &&
            c.transport == raced.transport && c.model == raced.model && c.script == "whole-session") {
            return c.name;
        }
    }
    return "";
}

std::string gSelf, gCamera, gGadget, gData;

void runRace(const Case &c, const std::string &cameraBinary)
{
    usb = c.transport == "usb";
    const nembrel_camera_model &model = *nembrel_camera_model_at(nembrel_camera_model_named(c.model.c_str()));
    long cameraNumber = 1 + model.order_offset;
    gRaceWritten = model.command_length;
    void *shared = mmap(nullptr, sizeof(RaceState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    check(shared != MAP_FAILED, "shared counters mapped");
    if (shared == MAP_FAILED) {
        return;
    }
    race = new (shared) RaceState();
    unsigned seed = static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid());
    if (const char *s = getenv("REALSTACK_SEED")) {
        seed = static_cast<unsigned>(strtoul(s, nullptr, 10));
    }
    srand(seed);
    printf("  %d plug cycles of the %s camera, each unplugged 0 to %ld ms after its node appears (seed %u)\n",
           kRaceCycles, c.model.c_str(), kMaxPluggedMs, seed);
    __atomic_store_n(&race->racing, 1, __ATOMIC_RELAXED);
    double t0 = now();
    int crashes = 0;
    RaceHost hosts[2] = {{startRaceHost(cameraNumber, false), false}, {startRaceHost(cameraNumber, true), true}};
    for (int cycle = 0; cycle < kRaceCycles && failures == 0; ++cycle) {
        __atomic_store_n(&race->cycle, cycle, __ATOMIC_RELAXED);
        Camera cam;
        cam.record = "race.rec";
        cam.start(cameraBinary, c.model.c_str(), c.options);
        if (!waitForHidraw(true)) {
            check(false, "cycle %d: the camera's node appeared", cycle + 1);
            cam.stop();
            break;
        }
        sleepMs(rand() % (kMaxPluggedMs + 1));
        cam.stop();
        if (!waitForHidraw(false)) {
            check(false, "cycle %d: the camera's node went away", cycle + 1);
        }
        for (RaceHost &h : hosts) {
            reapRaceHost(&h, cameraNumber, cycle, &crashes, true);
        }
    }
    __atomic_store_n(&race->stop, 1, __ATOMIC_RELAXED);
    for (RaceHost &h : hosts) {
        reapRaceHost(&h, cameraNumber, kRaceCycles - 1, &crashes, false);
    }
    __atomic_store_n(&race->racing, 0, __ATOMIC_RELAXED);
    double took = now() - t0;

    int enumerationHits = 0, openHits = 0;
    for (int i = 0; i < kRaceCycles; ++i) {
        enumerationHits += race->enumerationHit[i];
        openHits += race->openHit[i];
    }
    printf("  race took %.1f s (%.2f s a cycle)\n", took, took / kRaceCycles);
    printf("  init: %ld calls: %ld gave 0, %ld gave -1, %ld gave %ld\n", race->calls[kInit], race->inits[0],
           race->inits[1], race->inits[2], cameraNumber);
    for (int call = kSelect; call < kRaceCalls; ++call) {
        printf("  %s: %ld calls\n", kRaceCallNames[call], race->calls[call]);
    }
    printf("  unplugs that hit the enumeration: %d of %d cycles (%ld uevent reads found the device gone)\n",
           enumerationHits, kRaceCycles, race->goneUevents);
    printf("  unplugs that hit an open: %d of %d cycles (%ld opens lost the device before its first ioctl)\n", openHits,
           kRaceCycles, race->goneOpens);
    printf("  crashes: %d", crashes);
    for (int call = 0; call < kRaceCalls; ++call) {
        if (race->crashesIn[call] > 0) {
            printf(", %ld in %s", race->crashesIn[call], kRaceCallNames[call]);
        }
    }
    printf("\n");
    check(crashes == 0, "no host crashed (%d crashes in %d cycles)", crashes, kRaceCycles);
    for (int call = 0; call < kRaceCalls; ++call) {
        check(race->unexpected[call] == 0, "%s: every result documented (%ld not, the last %ld)", kRaceCallNames[call],
              race->unexpected[call], race->lastUnexpected[call]);
    }
    check(enumerationHits > 0, "an unplug met an enumeration");

    // Plugged in once more: a whole session as the host's first after the race, in a process and
    // a log of its own.
    std::string after = wholeSessionCase(gData + "/cases", c);
    check(!after.empty(), "a whole-session case for %s %s", c.transport.c_str(), c.model.c_str());
    if (!after.empty()) {
        std::string text;
        int rc = runTool("mkdir -p after && cd after && " + gSelf + " " + after + " --camera " + gCamera +
                             " --gadget " + gGadget + " --data " + gData,
                         "after|", &text);
        check(rc == 0, "the whole session (%s) after the last replug passed", after.c_str());
    }
}

// ---- unplugs at any moment of a session (script unplug-soak) -----------------------------
//
// Cycle after cycle the gadget camera is plugged in, a host runs a whole session (every result
// as with the camera there), then another session during which the camera is pulled out; that
// host goes on calling as a host would, since it does not know, to the end of the session table
// (unselect and unloadHID). The next cycle plugs the camera back in, and its whole session must
// find and drive it. The models alternate, the first the case's. Half the cycles pull the camera
// out at a moment drawn uniformly over the whole session's length; since most calls take a few
// milliseconds when the pauses are virtual, the draw seldom meets the short ones, so the other
// half pull it out right before each call of the table in turn.
//
// The log closes at the first unselect for the rest of a process, so one process cannot show
// both the log of every session and what many sessions leave behind: the even cycles' sessions
// run in one host that lives through the whole soak (its descriptors and resident memory are
// read after each of its cycles), the odd cycles' in a fresh host per session (its log lines
// checked: whole, stamped, the last "Close logfile.").
//
// REALSTACK_SOAK_CYCLES (default 100) sets the cycles, REALSTACK_SEED the draws, and
// REALSTACK_SOAK_PAUSES=real makes the library's pauses real ones; by default they are counted
// on the soak's clock and not slept.

constexpr int kMaxSoakCycles = 5000;
constexpr double kCallBoundMs = 2000; // a call's time beyond the pauses it takes
constexpr long kRssGrowthKb = 1024;

struct SoakCall {
    long calls;
    long unexpected;
    long lastUnexpected;
    long goneResults[kMostGone]; // results of the unplugged sessions, by the row's gone[]
    long hits;                   // unplugs while the call ran (a moment drawn)
    long before;                 // unplugs right before it (each call in turn)
    double maxMs;                // the longest call, pauses taken included
    unsigned long maxPausedMs;   // its most pauses asked for in one call
};

enum SoakCommand { kSoakWhole = 1, kSoakUnplugged, kSoakMeasure, kSoakQuit };

struct SoakState {
    long cameraNumber;
    long writtenLength;               // a toggle's result when written
    int command, commandSeq, doneSeq; // to the long-lived host
    int inCall;                       // the row the host is in, -1 between calls
    int unplugBefore;                 // the host waits before this row until the camera is gone
    int waiting, goOn;
    int cycle;
    long failures;
    long hitsBetween; // unplugs between two calls
    long hitsAfter;   // the session was over before the moment drawn
    SoakCall rows[kSessionCalls];
    int measured;
    int fds[kMaxSoakCycles];
    long rssKb[kMaxSoakCycles];
};
SoakState *soak = nullptr;

long resultWanted(long r)
{
    return r == kCameraNumber ? soak->cameraNumber : r == kWritten ? soak->writtenLength : r;
}

// One session of the soak in this process, every row of the session table.
void soakSession(bool whole)
{
    for (size_t i = 0; i < kSessionCalls; ++i) {
        const SessionCall &row = kSession[i];
        SoakCall &counts = soak->rows[i];
        if (!whole && soak->unplugBefore == static_cast<int>(i)) {
            __atomic_store_n(&soak->waiting, 1, __ATOMIC_RELEASE);
            while (__atomic_load_n(&soak->goOn, __ATOMIC_ACQUIRE) == 0) {
                pauseUs(500);
            }
        }
        __atomic_store_n(&soak->inCall, static_cast<int>(i), __ATOMIC_RELAXED);
        pausedMs = 0;
        double t0 = now();
        long got = row.call();
        double ms = (now() - t0) * 1000;
        __atomic_store_n(&soak->inCall, -1, __ATOMIC_RELAXED);
        count(&counts.calls);
        bool allowed = false;
        if (whole) {
            allowed = got == resultWanted(row.whole);
        } else {
            for (int k = 0; k < row.goneCount; ++k) {
                if (got == resultWanted(row.gone[k])) {
                    allowed = true;
                    count(&counts.goneResults[k]);
                }
            }
        }
        double bound = (virtualPauses ? 0.0 : static_cast<double>(pausedMs)) + kCallBoundMs;
        bool inTime = pausedMs <= row.pauseMs && ms <= bound;
        if (!allowed || !inTime) {
            count(&soak->failures);
            count(&counts.unexpected);
            __atomic_store_n(&counts.lastUnexpected, got, __ATOMIC_RELAXED);
            printf("  FAIL cycle %d, %s session: %s = %ld, %.0f ms, pauses %lu ms (at most %lu + %.0f ms)\n",
                   soak->cycle + 1, whole ? "whole" : "unplugged", kHostSession[i].name, got, ms, pausedMs, row.pauseMs,
                   kCallBoundMs);
        }
        // One host at a time: plain stores will do for the maxima.
        counts.maxMs = ms > counts.maxMs ? ms : counts.maxMs;
        counts.maxPausedMs = pausedMs > counts.maxPausedMs ? pausedMs : counts.maxPausedMs;
    }
}

// This process's open descriptors and resident memory, after its cycle.
void soakMeasure()
{
    int fds = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (struct dirent *e = readdir(d)) {
            fds += e->d_name[0] != '.' ? 1 : 0;
        }
        closedir(d);
        --fds; // the directory's own
    }
    long rss = -1;
    for (const std::string &l : readLines("/proc/self/status")) {
        if (l.compare(0, 6, "VmRSS:") == 0) {
            rss = strtol(l.c_str() + 6, nullptr, 10);
        }
    }
    int i = soak->measured;
    if (i < kMaxSoakCycles) {
        soak->fds[i] = fds;
        soak->rssKb[i] = rss;
        soak->measured = i + 1;
    }
}

[[noreturn]] void soakHost()
{
    int seen = 0;
    for (;;) {
        int seq = __atomic_load_n(&soak->commandSeq, __ATOMIC_ACQUIRE);
        if (seq == seen) {
            pauseUs(500);
            continue;
        }
        seen = seq;
        int command = soak->command;
        if (command == kSoakQuit) {
            _exit(0);
        }
        if (command == kSoakMeasure) {
            soakMeasure();
        } else {
            soakSession(command == kSoakWhole);
        }
        __atomic_store_n(&soak->doneSeq, seq, __ATOMIC_RELEASE);
    }
}

pid_t startSoakHost()
{
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        soakHost();
    }
    return pid;
}

// A host ended: a crash when a signal ended it, in the call it was in.
void reportHostEnd(int st, bool longLived)
{
    int call = __atomic_load_n(&soak->inCall, __ATOMIC_RELAXED);
    const char *in = call >= 0 ? kHostSession[call].name : "between calls";
    if (WIFSIGNALED(st)) {
        check(false, "cycle %d: the %s host was killed by signal %d (%s) in %s", soak->cycle + 1,
              longLived ? "long-lived" : "fresh", WTERMSIG(st), strsignal(WTERMSIG(st)), in);
    } else if (!WIFEXITED(st) || WEXITSTATUS(st) != 0 || longLived) {
        check(false, "cycle %d: the %s host ended with status 0x%x in %s", soak->cycle + 1,
              longLived ? "long-lived" : "fresh", st, in);
    }
}

// The sessions' log lines since *offset: each whole (the file ends with a newline) and stamped
// ("Sun Dec 13 08:43:50 2026" and a tab), the last "Close logfile.". A trim (the log past its
// limit) starts the reading again from the top.
void checkSoakLog(long *offset)
{
    std::ifstream in("HIDWrapperJ.log", std::ios::binary);
    in.seekg(0, std::ios::end);
    long size = static_cast<long>(in.tellg());
    if (size < *offset) {
        *offset = 0;
    }
    in.seekg(*offset);
    std::string text(static_cast<size_t>(size - *offset), '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    *offset = size;
    if (!in || text.empty() || text.back() != '\n') {
        check(false, "cycle %d: the session's log lines end with a newline (%zu bytes)", soak->cycle + 1, text.size());
        return;
    }
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line)) {
        const char *s = line.c_str();
        bool stamped = line.size() >= 25 && s[3] == ' ' && s[7] == ' ' && s[10] == ' ' && s[13] == ':' &&
                       s[16] == ':' && s[19] == ' ' && s[24] == '\t';
        for (int d : {9, 11, 12, 14, 15, 17, 18, 20, 21, 22, 23}) {
            stamped = stamped && line.size() > 24 && s[d] >= '0' && s[d] <= '9';
        }
        // Two of the log's texts end in a line break of their own, which leaves an empty line
        // behind theirs (the expected logs have it too).
        bool breakOfText = line.empty() && last.size() >= 25 &&
                           (last.compare(25, std::string::npos, "unable to open device") == 0 || last.back() == '\r');
        if (!stamped && !breakOfText) {
            check(false, "cycle %d: a log line whole and stamped: \"%s\" (after \"%s\")", soak->cycle + 1, s,
                  last.c_str());
        }
        last = line;
    }
    if (last.size() < 25 || last.compare(25, std::string::npos, "Close logfile.") != 0) {
        check(false, "cycle %d: the session's log closed (its last line \"%s\")", soak->cycle + 1, last.c_str());
    }
}

struct SoakHosts {
    pid_t longLived = -1;
    int seq = 0;
    long logOffset = 0;
};

// Runs one session in the long-lived host or a fresh one; with unplugAtMs >= 0 pulls the camera
// out that long after the session began, with unplugBefore >= 0 right before that row's call
// (the host waits until the camera is gone). Gives the session's length in ms.
double soakRun(SoakHosts *hosts, bool longLived, bool whole, long unplugAtMs, int unplugBefore, Camera *cam)
{
    pid_t fresh = -1;
    soak->unplugBefore = unplugBefore;
    soak->waiting = 0;
    soak->goOn = 0;
    if (longLived) {
        soak->command = whole ? kSoakWhole : kSoakUnplugged;
        __atomic_store_n(&soak->commandSeq, ++hosts->seq, __ATOMIC_RELEASE);
    } else {
        fflush(stdout);
        fresh = fork();
        if (fresh == 0) {
            soakSession(whole);
            _exit(0);
        }
    }
    double t0 = now();
    bool unplugged = whole;
    for (;;) {
        if (!unplugged && unplugBefore >= 0 && __atomic_load_n(&soak->waiting, __ATOMIC_ACQUIRE) != 0) {
            count(&soak->rows[unplugBefore].before);
            cam->stop();
            if (!waitForHidraw(false)) {
                check(false, "cycle %d: the camera's node went away", soak->cycle + 1);
            }
            unplugged = true;
            __atomic_store_n(&soak->goOn, 1, __ATOMIC_RELEASE);
        }
        if (!unplugged && unplugBefore < 0 && (now() - t0) * 1000 >= static_cast<double>(unplugAtMs)) {
            int call = __atomic_load_n(&soak->inCall, __ATOMIC_RELAXED);
            count(call >= 0 ? &soak->rows[call].hits : &soak->hitsBetween);
            cam->stop();
            unplugged = true;
        }
        int st = 0;
        if (longLived) {
            if (__atomic_load_n(&soak->doneSeq, __ATOMIC_ACQUIRE) == hosts->seq) {
                break;
            }
            if (waitpid(hosts->longLived, &st, WNOHANG) == hosts->longLived) {
                reportHostEnd(st, true);
                hosts->longLived = startSoakHost();
                break;
            }
        } else if (waitpid(fresh, &st, WNOHANG) == fresh) {
            reportHostEnd(st, false);
            break;
        }
        pauseUs(1000);
    }
    double length = (now() - t0) * 1000;
    if (!unplugged) {
        count(&soak->hitsAfter);
        cam->stop();
    }
    if (!longLived) {
        checkSoakLog(&hosts->logOffset);
    }
    return length;
}

// The least-squares slope of values over their index.
double slope(const long *values, int n)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        sx += i;
        sy += static_cast<double>(values[i]);
        sxx += static_cast<double>(i) * i;
        sxy += static_cast<double>(i) * static_cast<double>(values[i]);
    }
    double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d : 0;
}

int soakCycles()
{
    const char *s = getenv("REALSTACK_SOAK_CYCLES");
    long n = s != nullptr ? strtol(s, nullptr, 10) : 100;
    return n < 2 ? 2 : n > kMaxSoakCycles ? kMaxSoakCycles : static_cast<int>(n);
}

void runSoak(const Case &c, const std::string &gadgetBinary)
{
    usb = c.transport == "usb";
    int cycles = soakCycles();
    const char *pauses = getenv("REALSTACK_SOAK_PAUSES");
    virtualPauses = pauses == nullptr || strcmp(pauses, "real") != 0;
    void *shared = mmap(nullptr, sizeof(SoakState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    check(shared != MAP_FAILED, "shared counters mapped");
    if (shared == MAP_FAILED) {
        return;
    }
    soak = new (shared) SoakState();
    unsigned seed = static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid());
    if (const char *s = getenv("REALSTACK_SEED")) {
        seed = static_cast<unsigned>(strtoul(s, nullptr, 10));
    }
    srand(seed);
    int first = nembrel_camera_model_named(c.model.c_str()) - 1;
    printf("  %d cycles, the models alternating, the library's pauses %s (seed %u)\n", cycles,
           virtualPauses ? "virtual" : "real", seed);
    SoakHosts hosts;
    hosts.longLived = startSoakHost();
    double t0 = now();
    int modelCycles[NEMBREL_CAMERA_MODEL_COUNT] = {};
    int inTurn = 0;
    for (int cycle = 0; cycle < cycles && failures == 0 && soak->failures == 0; ++cycle) {
        soak->cycle = cycle;
        int m = (first + cycle) % NEMBREL_CAMERA_MODEL_COUNT;
        const nembrel_camera_model &model = nembrel_camera_models[m];
        ++modelCycles[m];
        soak->cameraNumber = 1 + model.order_offset;
        soak->writtenLength = model.command_length;
        Camera cam;
        cam.record = "soak.rec";
        cam.start(gadgetBinary, model.name, c.options);
        if (waitForCamera(model.vendor, model.product, true, false).empty()) {
            check(false, "cycle %d: the %s camera plugged in", cycle + 1, model.name);
            cam.stop();
            break;
        }
        // Over eight cycles each model meets either host and either kind of unplug.
        bool longLived = (cycle / 2) % 2 == 0;
        bool drawn = (cycle / 4) % 2 == 0;
        double whole = soakRun(&hosts, longLived, true, -1, -1, &cam);
        // Drawn for every cycle, so that a seed gives the same moments whichever kinds run.
        long unplugAt = rand() % (static_cast<long>(whole) + 1);
        int unplugBefore = drawn ? -1 : inTurn++ % static_cast<int>(kSessionCalls);
        long before = __atomic_load_n(&soak->failures, __ATOMIC_RELAXED);
        soakRun(&hosts, longLived, false, drawn ? unplugAt : -1, unplugBefore, &cam);
        if (!waitForHidraw(false)) {
            check(false, "cycle %d: the camera's node went away", cycle + 1);
        }
        if (longLived) {
            soak->command = kSoakMeasure;
            __atomic_store_n(&soak->commandSeq, ++hosts.seq, __ATOMIC_RELEASE);
            while (__atomic_load_n(&soak->doneSeq, __ATOMIC_ACQUIRE) != hosts.seq) {
                pauseUs(500);
            }
        }
        int n = soak->measured;
        char when[64];
        if (drawn) {
            snprintf(when, sizeof when, "at %ld ms", unplugAt);
        } else {
            snprintf(when, sizeof when, "before %s", kHostSession[unplugBefore].name);
        }
        printf("  cycle %d %s: whole session %.0f ms, unplugged %s%s%s\n", cycle + 1, model.name, whole, when,
               longLived ? "" : " (fresh hosts)", soak->failures != before ? " FAILED" : "");
        if (longLived && n > 0) {
            printf("    long-lived host: %d descriptors, %ld kB resident\n", soak->fds[n - 1], soak->rssKb[n - 1]);
        }
    }
    double took = now() - t0;
    soak->command = kSoakQuit;
    __atomic_store_n(&soak->commandSeq, ++hosts.seq, __ATOMIC_RELEASE);
    int st = 0;
    waitpid(hosts.longLived, &st, 0);

    int done = soak->cycle + 1;
    printf("  soak: %d cycles (", done);
    for (int m = 0; m < NEMBREL_CAMERA_MODEL_COUNT; ++m) {
        printf("%s%d %s", m > 0 ? ", " : "", modelCycles[m], nembrel_camera_models[m].name);
    }
    printf("), %.1f s, %.2f s a cycle, pauses %s\n", took, took / done, virtualPauses ? "virtual" : "real");
    printf("  %-20s %7s %6s %6s  %-28s %9s %9s\n", "call", "calls", "during", "before", "results unplugged", "max ms",
           "paused");
    for (size_t i = 0; i < kSessionCalls; ++i) {
        const SessionCall &row = kSession[i];
        const SoakCall &k = soak->rows[i];
        std::string results;
        for (int g = 0; g < row.goneCount; ++g) {
            std::string result = row.gone[g] == kCameraNumber ? "number"
                                 : row.gone[g] == kWritten    ? "written"
                                                              : std::to_string(row.gone[g]);
            results += (g > 0 ? ", " : "") + result + ": " + std::to_string(k.goneResults[g]);
        }
        printf("  %-20s %7ld %6ld %6ld  %-28s %9.0f %9lu\n", kHostSession[i].name, k.calls, k.hits, k.before,
               results.c_str(), k.maxMs, k.maxPausedMs);
    }
    printf("  unplugs between two calls: %ld; after the session was over: %ld\n", soak->hitsBetween, soak->hitsAfter);
    int n = soak->measured;
    if (n > 1) {
        long fds[kMaxSoakCycles];
        for (int i = 0; i < n; ++i) {
            fds[i] = soak->fds[i];
        }
        printf("  long-lived host, %d cycles: descriptors %d first, %d last (slope %.4f a cycle); resident %ld kB "
               "first, %ld kB last (slope %.2f kB a cycle)\n",
               n, soak->fds[0], soak->fds[n - 1], slope(fds, n), soak->rssKb[0], soak->rssKb[n - 1],
               slope(soak->rssKb, n));
        check(soak->fds[n - 1] == soak->fds[0], "the long-lived host's descriptors flat (%d, %d)", soak->fds[0],
              soak->fds[n - 1]);
        check(soak->rssKb[n - 1] - soak->rssKb[0] <= kRssGrowthKb, "its resident memory grew by at most %ld kB (%ld)",
              kRssGrowthKb, soak->rssKb[n - 1] - soak->rssKb[0]);
    }
    check(soak->failures == 0, "every call's result documented and in time (%ld not)", soak->failures);
    check(done == cycles, "all %d cycles run", cycles);
}

} // namespace

// The unplug sweep (unplug-sweep.cpp); gives the number of failed checks.
int unplugSweep(const std::string &cameraBinary, bool usb, bool somia, const Lines &options,
                const std::string &expectedDir);

int main(int argc, char **argv)
{
    std::string camera, gadget, libusbTool, data;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--camera") == 0) {
            camera = argv[i + 1];
        } else if (strcmp(argv[i], "--gadget") == 0) {
            gadget = argv[i + 1];
        } else if (strcmp(argv[i], "--libusb-tool") == 0) {
            libusbTool = argv[i + 1];
        } else if (strcmp(argv[i], "--data") == 0) {
            data = argv[i + 1];
        } else {
            camera.clear();
            break;
        }
    }
    if (argc < 2 || argc % 2 != 0 || camera.empty() || gadget.empty() || data.empty()) {
        fprintf(stderr, "usage: realstack-driver CASE --camera VIRTUAL_CAMERA --gadget GADGET_CAMERA --data DIR"
                        " [--libusb-tool TOOL]\n");
        return 2;
    }
    Case c;
    if (!findCase(data + "/cases", argv[1], &c)) {
        fprintf(stderr, "unknown case %s (or its line in %s/cases is not whole)\n", argv[1], data.c_str());
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    char self[4096];
    ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
    gSelf = selfLength > 0 ? std::string(self, static_cast<size_t>(selfLength)) : argv[0];
    gCamera = camera;
    gGadget = gadget;
    gData = data;
    // A hang is a failure too: the whole case must be over in 60 s (a race in 150 s, a soak in 30 s a
    // cycle).
    signal(SIGALRM, [](int) {
        const char msg[] = "  FAIL the case hung\nREALSTACK FAIL\n";
        ssize_t r = write(1, msg, sizeof msg - 1);
        (void)r;
        _exit(1);
    });
    alarm(c.script == "init-race" ? 150 : c.script == "unplug-soak" ? 60 + 30 * soakCycles() : 60);
    printf("=== case %s\n", c.name.c_str());
    if (c.script == "unplug-sweep") {
        alarm(600); // a session for each device call
        failures += unplugSweep(c.transport == "usb" ? gadget : camera, c.transport == "usb", c.model == "somia",
                                c.options, data + "/expected");
    } else if (c.script == "libusb-tool" && libusbTool.empty()) {
        check(false, "--libusb-tool names nembrel-camera built on hidapi's libusb backend");
    } else if (c.script == "init-race") {
        runRace(c, c.transport == "usb" ? gadget : camera);
    } else if (c.script == "unplug-soak") {
        runSoak(c, c.transport == "usb" ? gadget : camera);
    } else {
        runSession(c, c.transport == "usb" ? gadget : camera, libusbTool, data + "/expected");
    }
    printf("REALSTACK %s %s\n", failures == 0 ? "PASS" : "FAIL", c.name.c_str());
    return failures == 0 ? 0 : 1;
}
