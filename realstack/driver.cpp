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
#include <hidapi.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "CameraIds.h"
#include "ExpectedLog.h"
#include "Nembrel.h"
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
std::string report(int command, size_t length = 2)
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
            check(list->usage_page == 0xFF00 && list->usage == 0x0001,
                  "usage page 0x%04x, usage 0x%04x from the report descriptor", list->usage_page, list->usage);
            if (usb) {
                // What a camera on a practice's PC shows and uhid cannot: the USB descriptors.
                std::string maker = narrow(list->manufacturer_string);
                const char *want = vid == NEMBREL_PANASONIC_VENDOR ? "Panasonic" : "Somia";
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

// nembrel-camera built on hidapi's libusb backend, with the Panasonic gadget attached. That
// backend reads no report descriptor (it would have to take the interface from usbhid), so it
// gives usage page 0, and discovery passes the camera over: list says why, and the library's
// init gives -1. The tool runs in a directory of its own, for its library's log.
void libusbTool(const std::string &tool)
{
    std::string text;
    expectEq(runTool(tool + " list", "libusb list|", &text), 3, "exit code of list (no camera to choose)");
    expectText(text,
               {"Panasonic camera ids, but usage page 0: passed over by discovery",
                "none of them a camera that discovery would choose", "the HID layer reports no usage page for it"},
               "list");
    text.clear();
    mkdir("libusb", 0755);
    expectEq(runTool("cd libusb && " + tool + " status", "libusb status|", &text), 3, "exit code of status");
    expectText(text, {"-1  HID devices, but no Panasonic or Somia camera among them"}, "status (init)");
    bool found = false;
    for (const std::string &l : logTexts("libusb/HIDWrapperJ.log")) {
        printf("libusb log| %s\n", l.c_str());
        found = found || l == "Devices 1 but no Panasonic/Somia device!";
    }
    check(found, "the libusb library's log says \"Devices 1 but no Panasonic/Somia device!\"");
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
        return (c.transport == "uhid" || c.transport == "usb") && (c.model == "panasonic" || c.model == "somia") &&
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

void runSession(const Case &c, const std::string &cameraBinary, const std::string &libusbToolPath,
                const std::string &expectedDir)
{
    usb = c.transport == "usb";
    bool panasonic = c.model == "panasonic";
    unsigned short vid = panasonic ? NEMBREL_PANASONIC_VENDOR : NEMBREL_SOMIA_VENDOR;
    unsigned short pid = panasonic ? NEMBREL_PANASONIC_PRODUCT : NEMBREL_SOMIA_PRODUCT;

    Camera cam;
    cam.start(cameraBinary, c.model.c_str(), c.options);
    std::string path = waitForCamera(vid, pid, true, true);
    if (c.script == "libusb-tool") {
        libusbTool(libusbToolPath);
        check(cam.stop(), "camera ended cleanly");
        for (const std::string &l : readLines(cam.record)) {
            printf("camera| %s\n", l.c_str());
        }
        return;
    }

    expectEq(init(), panasonic ? 1 : 1001, "init()");
    double t0 = now();
    expectEq(selectDevice(), 1, "selectDevice()");
    Lines camWrites;
    char serial[16] = "";
    // The host's calls after selecting, as both whole-session cases make them.
    auto hostSession = [&] {
        expectEq(openDevice(), 1, "openDevice()");
        expectEq(toggleLight(), 2, "toggleLight()");
        expectEq(toggleZoom(), 2, "toggleZoom()");
        jni("freeze", FREEZE, 0);
        jni("unfreeze", UNFREEZE, 0);
        jni("save", SAVE, 0);
        // resume reads the oldest answer at once: give the camera's answers time to arrive, as
        // a host's user would between two clicks, so that a slow guest does not miss them.
        usleep(300000);
        expectEq(resume(), 1, "resume()");
        expectEq(getSerialNumber(serial, sizeof serial), 1, "getSerialNumber()");
        expectEq(unselect(), 0, "unselect()");
        expectEq(unselect(), 0, "unselect() again");
    };

    if (c.script == "whole-session") {
        hostSession();
        camWrites = panasonic ? Lines{report(0x01), report(0x13), report(0x03), report(0x07), report(0x04),
                                      report(0x08), report(0x40), report(0x0F), report(0x02)}
                              : Lines{report(0x01, 16), report(0x10), report(0x04), report(0x04), report(0x08),
                                      report(0x40), report(0x09), report(0x02, 14)};
    } else if (c.script == "power-light-release") {
        // Without an OUT endpoint the gadget side keeps one SET_REPORT at a time: a second one
        // that arrives before the camera has read the first replaces it (freeze, unfreeze and
        // save follow each other without an answer in between). A camera handles each control
        // request as it comes, so this case sends only commands that the library waits on.
        expectEq(openDevice(), 1, "openDevice()");
        expectEq(toggleLight(), 2, "toggleLight()");
        expectEq(unselect(), 0, "unselect()");
        camWrites = {report(0x01, 16), report(0x10), report(0x02, 14)};
    } else if (c.script == "notice-dropped" || c.script == "notice-read") {
        // Power on queues 0x00 and 0x01 (not drained for Somia); save queues the 7-byte notice
        // and the status 0x01. With the 16-byte input report of the descriptor the kernel drops
        // the notice ("Event data for report 0 was too short (16 vs 7)"); with a 7-byte input
        // report declared (notice-read) it reaches the library, which rejects it with no line.
        bool notice = c.script == "notice-read";
        expectEq(openDevice(), 1, "openDevice()");
        jni("save", SAVE, 0);
        sleepMs(300);
        expectEq(getStatus(), 0x00, "getStatus() (power-on backlog)");
        expectEq(getStatus(), 0x01, "getStatus() (power-on backlog)");
        if (notice) {
            expectEq(getStatus(), -1, "getStatus() (the 7-byte notice, rejected)");
        }
        expectEq(getStatus(), 0x01, "getStatus() (status after save)");
        expectEq(getStatus(), -1, "getStatus() (nothing queued)");
        expectEq(unselect(), 0, "unselect()");
        camWrites = {report(0x01, 16), report(0x40), report(0x02, 14)};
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
        expectEq(toggleLight(), 2, "toggleLight()");
        expectEq(toggleZoom(), 0, "toggleZoom()");
        jni("freeze", FREEZE, 1);
        jni("unfreeze", UNFREEZE, 1);
        jni("save", SAVE, 1);
        expectEq(resume(), 1, "resume()");
        expectEq(getStatus(), -1, "getStatus()");
        expectEq(unselect(), 0, "unselect()");
        expectEq(selectDevice(), 0, "selectDevice() after the release");
        camWrites = {report(0x01, 16), report(0x10)};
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
    expected::Values values = {{"PATH", path}, {"MAKER", usb ? "Panasonic" : ""}, {"ERROR", usb ? "No such device" : ""}};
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

} // namespace

// The unplug sweep (unplug-sweep.cpp); gives the number of failed checks.
int unplugSweep(const std::string &cameraBinary, bool usb, bool somia, const Lines &options, const std::string &expectedDir);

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
    // A hang is a failure too: the whole case must be over in 60 s.
    signal(SIGALRM, [](int) {
        const char msg[] = "  FAIL the case hung (60 s)\nREALSTACK FAIL\n";
        ssize_t r = write(1, msg, sizeof msg - 1);
        (void)r;
        _exit(1);
    });
    alarm(60);
    printf("=== case %s\n", c.name.c_str());
    if (c.script == "unplug-sweep") {
        alarm(600); // a session for each device call
        failures += unplugSweep(c.transport == "usb" ? gadget : camera, c.transport == "usb", c.model == "somia",
                                c.options, data + "/expected");
    } else if (c.script == "libusb-tool" && libusbTool.empty()) {
        check(false, "--libusb-tool names nembrel-camera built on hidapi's libusb backend");
    } else {
        runSession(c, c.transport == "usb" ? gadget : camera, libusbTool, data + "/expected");
    }
    printf("REALSTACK %s %s\n", failures == 0 ? "PASS" : "FAIL", c.name.c_str());
    return failures == 0 ? 0 : 1;
}
