// The unplug sweep of tests/support/UnplugSweep.h on the real HID stack: the case's camera
// (virtual-camera on /dev/uhid or gadget-camera on USB) is pulled out right before the n-th
// device call the library makes. To know where that is, this program stands in front of hidapi
// for the calls that touch a device: each is counted and handed on to the real hidapi (the next
// definition in the loader's order), and the camera is stopped, and gone from hidraw, before the
// call it was armed for. The library's pauses are made a tenth as long during the sweep (the
// cameras answer within milliseconds), so that the runs fit the guest's time; nothing else of
// the library changes. The transcripts must match the ones the simulated camera gives, in
// tests/camera/expected.
#include "UnplugSweep.h"

#include "CHIDWrapperJ.h"
#include "CameraIds.h"
#include "ExpectedLog.h"
#include "LogFileUI.h"

#include "NembrelHidapi.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

void sleepNs(unsigned long long ns)
{
    struct timespec ts = {static_cast<time_t>(ns / 1000000000ULL), static_cast<long>(ns % 1000000000ULL)};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The sweep's state, read by the stand-ins below. Off (pauses whole, nothing armed) outside it,
// so that the driver's other cases meet the library and hidapi as they are.
sweep::Rig *gRig = nullptr;
unsigned gPauseDivisor = 1;
int gCalls = 0;
int gUnplugAt = 0;
thread_local int gDepth = 0; // hidapi calling itself (hid_read, hid_read_timeout) counts once

// Before each device call: counted, and the camera pulled out when this is the armed one.
struct DeviceCall {
    DeviceCall()
    {
        if (gDepth++ == 0 && gRig != nullptr) {
            ++gCalls;
            if (gUnplugAt > 0 && gCalls == gUnplugAt) {
                gRig->unplug();
            }
        }
    }
    ~DeviceCall() { --gDepth; }
};

// The texts hid_error gave for the device calls that failed during the sweep, each once.
Lines gErrors;

void noteError(const char *call, hid_device *dev)
{
    if (gRig == nullptr) {
        return;
    }
    const wchar_t *w = hid_error(dev);
    std::string text = std::string(call) + ": ";
    for (; w != nullptr && *w != 0; ++w) {
        text += *w < 128 ? static_cast<char>(*w) : '?';
    }
    for (const std::string &e : gErrors) {
        if (e == text) {
            return;
        }
    }
    gErrors.push_back(text);
}

template <class F> F realHid(F, const char *name)
{
    void *p = dlsym(RTLD_NEXT, name);
    if (p == nullptr) {
        fprintf(stderr, "realstack-driver: no %s after this program in the loader's order\n", name);
        abort();
    }
    return reinterpret_cast<F>(p);
}

// By the name this build gives the function (NembrelHidapi.h), which is what the library calls.
#define REAL(fn) static const auto real = realHid(&fn, NEMBREL_HID_SYMBOL(fn))

Lines readLines(const std::string &path)
{
    Lines lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The camera as a child process; a new one for each plug.
class RealRig : public sweep::Rig {
public:
    RealRig(std::string binary, bool usb, Lines options)
        : binary_(std::move(binary)), usb_(usb), options_(std::move(options))
    {
    }

    std::string start(bool somia, int n) override
    {
        somia_ = somia;
        gRig = nullptr;
        gUnplugAt = 0;
        // The library as after its load, its log made afresh here.
        hid_close(gHIDWrapper.hidDevice);
        hid_free_enumeration(gHIDWrapper.devList);
        LogFileUI::close(const_cast<char *>(""));
        unlink("HIDWrapperJ.log");
        gHIDWrapper = CHIDWrapperJ();
        records_.clear();
        std::string path = plugIn();
        gCalls = 0;
        gUnplugAt = n;
        gRig = this;
        return path;
    }
    bool pluggedIn() override { return pid_ > 0; }
    void unplug() override
    {
        if (pid_ <= 0) {
            return;
        }
        // A report the host wrote was taken before the cable came out: the camera gets the time
        // to record it (on USB the gadget side has it queued until the camera reads it).
        sleepNs(100000000ULL);
        kill(pid_, SIGTERM);
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        waitFor(false);
    }
    std::string plugIn() override
    {
        std::string record = "sweep-" + std::to_string(records_.size()) + ".rec";
        unlink(record.c_str());
        records_.push_back(record);
        std::vector<std::string> args = {binary_, "--model", somia_ ? "somia" : "panasonic", "--record", record};
        args.insert(args.end(), options_.begin(), options_.end());
        std::vector<char *> argv;
        for (std::string &a : args) {
            argv.push_back(&a[0]);
        }
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            execv(binary_.c_str(), argv.data());
            _exit(127);
        }
        return waitFor(true);
    }
    int deviceCalls() override { return gCalls; }
    void settle() override { sleepNs(300000000ULL); }
    Lines received() override
    {
        Lines out;
        for (const std::string &r : records_) {
            for (const std::string &l : readLines(r)) {
                if (l.compare(0, 6, "write ") == 0) {
                    out.push_back(l);
                }
            }
        }
        return out;
    }
    void finish() override
    {
        gRig = nullptr;
        gUnplugAt = 0;
        unplug();
    }

private:
    // Waits until hidapi lists the camera (or no longer does); gives its path.
    std::string waitFor(bool present)
    {
        unsigned short vid = somia_ ? NEMBREL_SOMIA_VENDOR : NEMBREL_PANASONIC_VENDOR;
        unsigned short pid = somia_ ? NEMBREL_SOMIA_PRODUCT : NEMBREL_PANASONIC_PRODUCT;
        for (double deadline = now() + 10; now() < deadline; sleepNs(20000000ULL)) {
            hid_device_info *list = hid_enumerate(vid, pid);
            std::string path = list != nullptr && list->path != nullptr ? list->path : "";
            hid_free_enumeration(list);
            if (path.empty() != present) {
                return path;
            }
        }
        printf("  FAIL the camera %s within 10 s\n", present ? "appeared" : "disappeared");
        return "";
    }

    std::string binary_;
    bool usb_;
    Lines options_;
    bool somia_ = false;
    pid_t pid_ = -1;
    Lines records_;
};

// On USB usbhid sends a report without its report-ID byte: the camera takes one byte less.
std::string asOnTheWire(const std::string &line, bool usb)
{
    unsigned length = 0;
    int used = 0;
    if (!usb || sscanf(line.c_str(), "write %u%n", &length, &used) != 1 || length == 0 ||
        line.compare(static_cast<size_t>(used), 3, " 00") != 0) {
        return line;
    }
    return "write " + std::to_string(length - 1) + line.substr(static_cast<size_t>(used) + 3);
}

} // namespace

// The stand-ins in front of hidapi for the calls that touch a device.
extern "C" {
hid_device *hid_open_path(const char *path)
{
    REAL(hid_open_path);
    DeviceCall c;
    return real(path);
}
int hid_set_nonblocking(hid_device *dev, int nonblock)
{
    REAL(hid_set_nonblocking);
    DeviceCall c;
    return real(dev, nonblock);
}
int hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    REAL(hid_write);
    DeviceCall c;
    int r = real(dev, data, length);
    if (r < 0) {
        noteError("hid_write", dev);
    }
    return r;
}
int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int ms)
{
    REAL(hid_read_timeout);
    DeviceCall c;
    int r = real(dev, data, length, ms);
    if (r < 0) {
        noteError("hid_read_timeout", dev);
    }
    return r;
}
int hid_read(hid_device *dev, unsigned char *data, size_t length)
{
    REAL(hid_read);
    DeviceCall c;
    int r = real(dev, data, length);
    if (r < 0) {
        noteError("hid_read", dev);
    }
    return r;
}
void hid_close(hid_device *dev)
{
    REAL(hid_close);
    DeviceCall c;
    real(dev);
}
}

// The library's pause as the sweep takes it (harness.cpp's msleep hands it here): whole, but a
// tenth as long during the sweep.
void sweepPause(unsigned long ms)
{
    sleepNs(static_cast<unsigned long long>(ms) * 1000000ULL / gPauseDivisor);
}

// Runs the sweep for the case's camera; gives the number of failed checks.
int unplugSweep(const std::string &cameraBinary, bool usb, bool somia, const Lines &options,
                const std::string &expectedDir)
{
    RealRig rig(cameraBinary, usb, options);
    double t0 = now();
    gPauseDivisor = 10;
    Lines got = sweep::sweep(rig, somia);
    gPauseDivisor = 1;
    for (const std::string &e : gErrors) {
        printf("  error text of a failed %s\n", e.c_str());
    }
    gErrors.clear();
    Lines want;
    // uhid has no USB device behind it: hidapi gives an empty manufacturer text.
    bool read = expected::readLog(expectedDir, sweep::expectedName(somia), {{"MAKER", usb ? "Panasonic" : ""}}, &want);
    for (std::string &w : want) {
        w = asOnTheWire(w, usb);
    }
    // Only the lines that differ, each with the block it is in: a transcript has some 2,000.
    size_t differ = 0;
    std::string block;
    for (size_t i = 0; i < got.size() || i < want.size(); ++i) {
        const std::string &g = i < got.size() ? got[i] : "(none)";
        const std::string &w = i < want.size() ? want[i] : "(none)";
        if (g.compare(0, 3, "== ") == 0) {
            block = g;
        }
        if (!expected::lineMatches(g, w) && ++differ <= 120) {
            printf("  ! %4zu %s\n         got  [%s]\n         want [%s]\n", i, block.c_str(), g.c_str(), w.c_str());
        }
    }
    bool same = read && differ == 0 && got.size() == want.size();
    printf("  %s %s: %zu lines of transcript as the simulated camera's, %zu differ (%.1f s)\n", same ? "ok  " : "FAIL",
           sweep::expectedName(somia).c_str(), want.size(), differ, now() - t0);
    return same ? 0 : 1;
}
