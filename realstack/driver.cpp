// realstack-driver: the host's session through libNembrel.so's exports, on the real hidapi
// (hidraw backend) and the real kernel HID stack, against a camera on one of two transports:
// virtual-camera on /dev/uhid, or gadget-camera, a USB HID gadget on the dummy host controller
// (cases whose name starts with "usb-").
//
//   realstack-driver CASE --camera VIRTUAL_CAMERA --gadget GADGET_CAMERA [--libusb-tool TOOL]
//
// Runs in the directory where the library writes HIDWrapperJ.log (the library opens it when it
// is loaded, so the caller changes into a fresh directory first). It starts the camera as a
// child, waits for its hidraw node, runs the case, stops the camera, and checks the results of
// the exports, the reports that the camera received and the lines of the log. It prints one
// "ok"/"FAIL" line per check, the log and the camera's record, and last one line
// "REALSTACK PASS <case>" or "REALSTACK FAIL <case>".
//
// Cases, on either transport: panasonic, somia (the whole session), somia-notice (the Somia
// save notice of 7 bytes, dropped by the kernel), unplug-open (Panasonic, unplugged between
// selectDevice and openDevice), unplug-commands (Somia, unplugged as the light command
// arrives). uhid only: somia-notice7 (a 7-byte input report declared lets the notice through).
// USB only: usb-somia-setreport (power on, light and release of a Somia gadget with no
// interrupt OUT endpoint: output reports go as SET_REPORT on the control pipe), usb-libusb (nembrel-camera list and status,
// built on hidapi's libusb backend, on the Panasonic gadget).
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

// An expected line that ends in '*' matches any line that starts with the text before it.
bool lineMatches(const std::string &got, const std::string &want)
{
    if (!want.empty() && want.back() == '*') {
        return got.compare(0, want.size() - 1, want, 0, want.size() - 1) == 0;
    }
    return got == want;
}

void expectLines(const Lines &got, const Lines &want, const char *what)
{
    size_t n = got.size() > want.size() ? got.size() : want.size();
    bool same = got.size() == want.size();
    for (size_t i = 0; same && i < n; ++i) {
        same = lineMatches(got[i], want[i]);
    }
    check(same, "%s: %zu lines as expected", what, want.size());
    if (same) {
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const char *g = i < got.size() ? got[i].c_str() : "(none)";
        const char *w = i < want.size() ? want[i].c_str() : "(none)";
        bool m = i < got.size() && i < want.size() && lineMatches(got[i], want[i]);
        printf("    %s %3zu got  [%s]\n", m ? " " : "!", i, g);
        if (!m) {
            printf("    %s %3zu want [%s]\n", "!", i, w);
        }
    }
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

Lines discoveryLines(bool panasonic)
{
    Lines l = {"------ INIT ------------------------ INIT -------", "CHIDWrapperJ: Init() ...",
               "libNembrel: version 1.1 20200409", "libNembrel: MacOS *", "..enumerating..."};
    if (panasonic) {
        // uhid has no USB device behind it: hidapi gives an empty manufacturer text; a USB
        // camera's comes from its string descriptor.
        l.insert(l.end(), {"Found Panasonic camera", usb ? "Panasonic" : ""});
    } else {
        l.push_back("Found Somia camera");
    }
    l.push_back("Panasonic/Somia Order number  1.");
    return l;
}

Lines operator+(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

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

void runSession(const std::string &fullname, const std::string &cameraBinary, const std::string &libusbToolPath)
{
    usb = fullname.compare(0, 4, "usb-") == 0;
    std::string casename = usb ? fullname.substr(4) : fullname;
    bool panasonic = casename == "panasonic" || casename == "unplug-open" || casename == "libusb";
    unsigned short vid = panasonic ? NEMBREL_PANASONIC_VENDOR : NEMBREL_SOMIA_VENDOR;
    unsigned short pid = panasonic ? NEMBREL_PANASONIC_PRODUCT : NEMBREL_SOMIA_PRODUCT;
    Lines extra;
    if (casename == "unplug-commands") {
        extra = {"--unplug-after", "2"};
    } else if (casename == "somia-notice7") {
        extra = {"--descriptor-input", "7"};
    } else if (casename == "somia-setreport") {
        extra = {"--no-out-endpoint"};
    }

    Camera cam;
    cam.start(cameraBinary, panasonic ? "panasonic" : "somia", extra);
    std::string path = waitForCamera(vid, pid, true, true);
    std::string devPath = "dev path= " + path;
    if (casename == "libusb") {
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
    Lines want = discoveryLines(panasonic);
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

    if (casename == "panasonic") {
        hostSession();
        want = want + Lines{
            "CHIDWrapperJ::selHIDDevice() entry", devPath, "    Connected to HID port.",
            "CHIDWrapperJ::openDevice() -  Set power on", "CHIDWrapperJ::setPowerOn()  entry", " Panasonic camera",
            "Write 'Power on'", "(debug) Written. Read status ...", "POWER on written.",
            "  setPowerOn() - Read status", "  setPowerOn() - Buffer read.", "  getStatus()    #status bytes: 64",
            "  getStatus()    ... Status byte from camera= 0x01", "setPowerOn() - NewStatus : 0x01",
            "  setPowerOn() - Buffer read.", "  setPowerOn() - Could not read HID status!",
            " -  Set extended mode on", "setExtended()  ... ", "setExtended()  ... Write 'Extended Mode' 0x13.",
            "  setExtended()  ... Write OK... Read status...", "  getStatus()    #status bytes: 64",
            "  getStatus()    ... Status byte from camera= 0x13", "setExtended() - newStatus : 0x13",
            "toggleLight()  ... ", "  statusLight()  ... Light is ON",
            "  toggleLight()  ... Write Light off (0x03). Curr Status = 0x13", "  toggleLight()  ... Read status",
            "  getStatus()    #status bytes: 64", "  getStatus()    ... Status byte from camera= 0x03",
            "toggleLight()  - New status : 0x03", "  toggleZoom() ...",
            "...  Write Zoom on (0x07).  Curr Status = 0x03", "  getStatus()    #status bytes: 64",
            "  getStatus()    ... Status byte from camera= 0x07", "toggleZoom() - New status : 0x07",
            "setFreeze   ...", "setUnfreeze   ...", "setSave   ...", "  getStatus()    #status bytes: 64",
            "  getStatus()    ... Status byte from camera= 0x0f", "  getSerialNumber ...", "  OK",
            "CHIDWrapperJ::unselectHIDDevice()... power off  and release sreources",
            "  getStatus()    #status bytes: 64", "  getStatus()    ... Status byte from camera= 0x07", devPath,
            "  unselectHIDDevice()... HID_write", "  unselectHIDDevice()... hid_close_PM",
            "  unselectHIDDevice() end", "Close logfile."};
        camWrites = {report(0x01), report(0x13), report(0x03), report(0x07), report(0x04),
                     report(0x08), report(0x40), report(0x0F), report(0x02)};
    } else if (casename == "somia-setreport") {
        // Without an OUT endpoint the gadget side keeps one SET_REPORT at a time: a second one
        // that arrives before the camera has read the first replaces it (freeze, unfreeze and
        // save follow each other without an answer in between). A camera handles each control
        // request as it comes, so this case sends only commands that the library waits on.
        expectEq(openDevice(), 1, "openDevice()");
        expectEq(toggleLight(), 2, "toggleLight()");
        expectEq(unselect(), 0, "unselect()");
        want = want + Lines{
            "CHIDWrapperJ::selHIDDevice() entry", devPath, "    Connected to HID port.",
            "CHIDWrapperJ::openDevice() -  Set power on", "CHIDWrapperJ::setPowerOn()  entry", " Somia camera",
            "Write 'Power on'", "(debug) Written. Read status ...", "POWER on written.", "toggleLight()  ... ",
            "  statusLight()  ... Light is OFF", "  toggleLight()  ... Write Light On (0x10). Curr Status = 0x00",
            "  toggleLight()  ... Read status", "  getStatus()    #status bytes: 16",
            "  getStatus()    ... Status byte from camera= 0x00", "toggleLight()  - New status : 0x00",
            "CHIDWrapperJ::unselectHIDDevice()... power off  and release sreources",
            "  getStatus()    #status bytes: 16", "  getStatus()    ... Status byte from camera= 0x01", devPath,
            "  unselectHIDDevice()... HID_write", "  unselectHIDDevice()... hid_close_PM",
            "  unselectHIDDevice() end", "Close logfile."};
        camWrites = {report(0x01, 16), report(0x10), report(0x02, 14)};
    } else if (casename == "somia") {
        hostSession();
        want = want + Lines{
            "CHIDWrapperJ::selHIDDevice() entry", devPath, "    Connected to HID port.",
            "CHIDWrapperJ::openDevice() -  Set power on", "CHIDWrapperJ::setPowerOn()  entry", " Somia camera",
            "Write 'Power on'", "(debug) Written. Read status ...", "POWER on written.", "toggleLight()  ... ",
            "  statusLight()  ... Light is OFF", "  toggleLight()  ... Write Light On (0x10). Curr Status = 0x00",
            "  toggleLight()  ... Read status", "  getStatus()    #status bytes: 16",
            "  getStatus()    ... Status byte from camera= 0x00", "toggleLight()  - New status : 0x00",
            "  toggleZoom() ...", "...  Write Zoom on (0x04).  Curr Status = 0x00",
            "  getStatus()    #status bytes: 16", "  getStatus()    ... Status byte from camera= 0x01",
            "toggleZoom() - New status : 0x01", "setFreeze   ...", "setUnfreeze   ...", "setSave   ...",
            "  getStatus()    #status bytes: 16", "  getStatus()    ... Status byte from camera= 0x11",
            "  getSerialNumber ...", "  OK", "CHIDWrapperJ::unselectHIDDevice()... power off  and release sreources",
            "  getStatus()    #status bytes: 16", "  getStatus()    ... Status byte from camera= 0x19", devPath,
            "  unselectHIDDevice()... HID_write", "  unselectHIDDevice()... hid_close_PM",
            "  unselectHIDDevice() end", "Close logfile."};
        camWrites = {report(0x01, 16), report(0x10), report(0x04), report(0x04), report(0x08),
                     report(0x40), report(0x09), report(0x02, 14)};
    } else if (casename == "somia-notice" || casename == "somia-notice7") {
        // Power on queues 0x00 and 0x01 (not drained for Somia); save queues the 7-byte notice
        // and the status 0x01. With the 16-byte input report of the descriptor the kernel drops
        // the notice ("Event data for report 0 was too short (16 vs 7)"); with a 7-byte input
        // report declared (somia-notice7) it reaches the library, which rejects it with no line.
        bool notice = casename == "somia-notice7";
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
        want = want + Lines{
            "CHIDWrapperJ::selHIDDevice() entry", devPath, "    Connected to HID port.",
            "CHIDWrapperJ::openDevice() -  Set power on", "CHIDWrapperJ::setPowerOn()  entry", " Somia camera",
            "Write 'Power on'", "(debug) Written. Read status ...", "POWER on written.", "setSave   ...",
            "  getStatus()    #status bytes: 16", "  getStatus()    ... Status byte from camera= 0x00",
            "  getStatus()    #status bytes: 16", "  getStatus()    ... Status byte from camera= 0x01",
            "  getStatus()    #status bytes: 16", "  getStatus()    ... Status byte from camera= 0x01",
            "CHIDWrapperJ::unselectHIDDevice()... power off  and release sreources", devPath,
            "  unselectHIDDevice()... HID_write", "  unselectHIDDevice()... hid_close_PM",
            "  unselectHIDDevice() end", "Close logfile."};
        camWrites = {report(0x01, 16), report(0x40), report(0x02, 14)};
    } else if (casename == "unplug-open") {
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
        want = want + Lines{
            "CHIDWrapperJ::selHIDDevice() entry", devPath, "    Connected to HID port.",
            "CHIDWrapperJ::openDevice() -  Set power on", "CHIDWrapperJ::setPowerOn()  entry", " Panasonic camera",
            "Write 'Power on'", "(debug) Written. Read status ...", "  setPowerOn()   ... Write FAILED!",
            "unable to open device", "", " -  Set extended mode on", "setExtended()  ... ",
            "setExtended() - Device not connected", "toggleLight()  ... ", "  toggleZoom() ...", "setFreeze   ...",
            "setUnfreeze   ...", "setSave   ...", "  getStatus()   - device NOT connected!",
            "  getStatus()   - device NOT connected!", "  getSerialNumber ...", "  OK",
            "CHIDWrapperJ::unselectHIDDevice()... power off  and release sreources",
            "  getStatus()   - device NOT connected!",
            "  unselectHIDDevice()... device not connected(?). Device NOT released.", "Close logfile."};
        camWrites = {};
    } else if (casename == "unplug-commands") {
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
        want = want + Lines{
            "CHIDWrapperJ::selHIDDevice() entry", devPath, "    Connected to HID port.",
            "CHIDWrapperJ::openDevice() -  Set power on", "CHIDWrapperJ::setPowerOn()  entry", " Somia camera",
            "Write 'Power on'", "(debug) Written. Read status ...", "POWER on written.", "toggleLight()  ... ",
            "  statusLight()  ... Light is OFF", "  toggleLight()  ... Write Light On (0x10). Curr Status = 0x00",
            "  toggleLight()  ... Read status", "toggleLight() - Could not read HID status!", "  toggleZoom() ...",
            "...  Write Zoom on (0x04).  Curr Status = 0x00", "  Write FAILED! Error reported was: *",
            "setFreeze   ...", " - FAILED", "setUnfreeze   ...", " - FAILED", "setSave   ...", " - FAILED",
            "  resume() ... Write FAILED! Error reported was: *", "",
            "CHIDWrapperJ::unselectHIDDevice()... power off  and release sreources", devPath,
            "  unselectHIDDevice()... HID_write", "  Write FAILED (Power Off)! Error reported was: *",
            "  unselectHIDDevice()... hid_close_PM", "  unselectHIDDevice() end", "Close logfile."};
        camWrites = {report(0x01, 16), report(0x10)};
        if (usb) {
            // hidraw's error for a USB device that is gone, as hid_error passes it on (resume's
            // line goes on with the "\r" of its format).
            for (std::string &l : want) {
                if (!l.empty() && l.back() == '*' && l.find("Error reported was: ") != std::string::npos) {
                    l.insert(l.size() - 1, "No such device");
                }
            }
        }
    }
    printf("  session took %.1f s\n", now() - t0);

    bool stopped = cam.stop();
    if (casename != "unplug-open") {
        check(stopped, "camera ended cleanly");
    }
    expectLines(cam.writes(), camWrites, "reports the camera received");
    Lines log = logTexts();
    expectLines(log, want, "log lines");

    for (const std::string &l : readLines("HIDWrapperJ.log")) {
        printf("log| %s\n", l.c_str());
    }
    for (const std::string &l : readLines(cam.record)) {
        printf("camera| %s\n", l.c_str());
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::string camera, gadget, libusbTool;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--camera") == 0) {
            camera = argv[i + 1];
        } else if (strcmp(argv[i], "--gadget") == 0) {
            gadget = argv[i + 1];
        } else if (strcmp(argv[i], "--libusb-tool") == 0) {
            libusbTool = argv[i + 1];
        } else {
            camera.clear();
            break;
        }
    }
    if (argc < 2 || argc % 2 != 0 || camera.empty() || gadget.empty()) {
        fprintf(stderr, "usage: realstack-driver CASE --camera VIRTUAL_CAMERA --gadget GADGET_CAMERA"
                        " [--libusb-tool TOOL]\n");
        return 2;
    }
    std::string casename = argv[1];
    const char *known[] = {"panasonic",        "somia",         "somia-notice",       "somia-notice7",
                           "unplug-open",      "unplug-commands", "usb-panasonic",    "usb-somia",
                           "usb-somia-notice", "usb-somia-setreport", "usb-unplug-open", "usb-unplug-commands",
                           "usb-libusb"};
    bool ok = false;
    for (const char *k : known) {
        ok = ok || casename == k;
    }
    if (!ok) {
        fprintf(stderr, "unknown case %s\n", casename.c_str());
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
    printf("=== case %s\n", casename.c_str());
    if (casename == "usb-libusb" && libusbTool.empty()) {
        check(false, "--libusb-tool names nembrel-camera built on hidapi's libusb backend");
    } else {
        bool isUsb = casename.compare(0, 4, "usb-") == 0;
        runSession(casename, isUsb ? gadget : camera, libusbTool);
    }
    printf("REALSTACK %s %s\n", failures == 0 ? "PASS" : "FAIL", casename.c_str());
    return failures == 0 ? 0 : 1;
}
