// What the parts of realstack-driver share: the checks and their count, the camera as a child
// process, the list of cases, the expected logs, and the state the library's pauses and the
// race's stand-ins read. The parts: sessions.cpp (the whole-session and single-call scripts),
// races.cpp (init-race), soak.cpp (unplug-soak), unplug-sweep.cpp (unplug-sweep), doctor.cpp
// (doctor), driver.cpp (the case's dispatch).
#ifndef REALSTACK_DRIVER_H
#define REALSTACK_DRIVER_H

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

namespace realstack {

using Lines = std::vector<std::string>;

// Failed checks of this process; the transport of the case (USB: reports without the report ID).
extern int failures;
extern bool usb;

__attribute__((format(printf, 2, 3))) void check(bool ok, const char *format, ...);
void expectEq(long long got, long long want, const char *what);
void sleepMs(long ms);
double now();
Lines readLines(const std::string &path);
// The log's texts without their time stamps.
Lines logTexts(const std::string &path = "HIDWrapperJ.log");
// A report of `length` bytes as the library writes it (report ID 0, the command, zeros), in the
// camera's record: uhid hands it over whole; on USB, usbhid sends it without the report ID.
std::string report(int command, size_t length = kShortReportLength);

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

// Waits until hidapi lists the camera (present) or no longer does (!present); gives its path.
std::string waitForCamera(unsigned short vid, unsigned short pid, bool present, bool describe);
void jni(const char *name, jlong (*fn)(JNIEnv *, jobject), long long want);
#define FREEZE NEMBREL_JNI(freeze)
#define UNFREEZE NEMBREL_JNI(unfreeze)
#define SAVE NEMBREL_JNI(save)
int runTool(const std::string &command, const char *prefix, std::string *text);
void expectText(const std::string &text, const Lines &parts, const char *what);
Lines operator+(Lines a, const Lines &b);

// One line of the list of cases.
struct Case {
    std::string name, transport, model, script, log;
    Lines options;
};

// The case of that name from the list; false when it is not there or its line is not whole.
bool findCase(const std::string &list, const std::string &name, Case *found);
// The expected log of a scenario, with the values of this run put in.
Lines expectedLog(const std::string &dir, const std::string &scenario, const expected::Values &values);
void expectLines(const Lines &got, const Lines &want, const char *what);

// Whether a hidraw node is there (the guest has no other HID device), and a wait for it.
bool hidrawPresent();
bool waitForHidraw(bool present);
void pauseUs(long us);
void count(long *counter);

// The library's pauses this process asked for (the soak's clock), and whether the soak takes
// them only on that clock; whether a race runs (its pauses are not taken).
extern unsigned long pausedMs;
extern bool virtualPauses;
bool racing();

// This program and the case's binaries and data, for the processes a case starts.
extern std::string gSelf, gCamera, gGadget, gData;

// The scripts.
void runSession(const Case &c, const std::string &cameraBinary, const std::string &libusbToolPath,
                const std::string &expectedDir);
void runRace(const Case &c, const std::string &cameraBinary);
void runSoak(const Case &c, const std::string &gadgetBinary);
void runDoctorCase(const Case &c, const std::string &gadgetBinary, const std::string &tool, const std::string &preload);
int soakCycles();

} // namespace realstack

// The unplug sweep (unplug-sweep.cpp); gives the number of failed checks.
int unplugSweep(const std::string &cameraBinary, bool usb, bool somia, const realstack::Lines &options,
                const std::string &expectedDir);

#endif
