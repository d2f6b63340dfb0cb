// The simulated camera's state, shared by its parts: the hidapi stand-in (HidApi.cpp), the
// camera (Camera.cpp, around the model of camera-model.h), the virtual clock (VirtualClock.cpp),
// the set-up from the environment (Environment.cpp) and the control functions of SimCamera.h
// (Control.cpp).
// Every field is read and written under Sim::mu.
#ifndef SIMCAMERA_SIMSTATE_H
#define SIMCAMERA_SIMSTATE_H

#include "SimCamera.h"
#include "camera-model.h"

#include "NembrelHidapi.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#define SIMCAM_API extern "C" __attribute__((visibility("default")))

struct hid_device_ {
    std::string path;
    simcam_model model = SIMCAM_NONE;
    bool nonblocking = false;
    unsigned long long bench = 0;  // the bench it was opened on (Sim::benches)
    unsigned long long device = 0; // the camera it reached (Sim::cameraDevice), for a camera's handle
};

namespace simcam {

struct Entry {
    unsigned short vendor;
    unsigned short product;
    unsigned short usagePage;
    bool hasManufacturer;
    std::wstring manufacturer;
    std::string path;
};

struct Report {
    std::vector<unsigned char> bytes;
};

struct Pause {
    unsigned long long ns;
};

// Everything that simcam_reset puts back: the devices, the faults, the camera, its reports and
// the records. A default-constructed Bench is the simulation as a test starts it.
struct Bench {
    std::vector<Entry> entries;
    bool failEnumerate = false;
    int failOpens = 0, failWrites = 0, failReads = 0, closeThrows = 0;
    bool unplugged = false;
    int unplugCountdown = 0;
    bool errorOverride = false;
    bool errorNull = false;
    std::wstring errorText = L"Success";
    bool answers = true;
    camera_model camera{};               // the model, its model and sender set at each use
    std::deque<Report> queue;
    unsigned streamRate = 0;             // status reports per second of the virtual clock
    unsigned long long streamFromNs = 0; // the clock when the stream began
    unsigned long long streamed = 0;     // reports due so far (queued or lost)
    std::vector<std::vector<unsigned char>> writes;
    std::vector<bool> delivered;        // for each write: whether it reached the camera
    unsigned long long deviceCalls = 0; // calls that touched a device (tick)
    std::vector<Pause> pauses;
    unsigned long long clockNs = 0;
    bool catchSleeps = false;            // the C library's sleeps are caught (VirtualClock.cpp)
    int caught = 0;                      // and this many were
    int opens = 0, closes = 0, handles = 0;
    int lastNonblocking = 0;
    simcam_model openModel = SIMCAM_NONE;
    std::vector<hid_device *> graveyard; // handles whose close threw: never freed twice
};

// The bench and what stays for the life of the process: the lock and the environment's set-up,
// and which devices are the present ones. A handle outlives the device it was opened on, as a
// hidraw descriptor does: an unplug takes the camera's device away for good (plugged back in, it
// is a new device that needs a new open), and a reset replaces every device.
struct Sim : Bench {
    std::mutex mu;
    unsigned long long benches = 1;      // bumped by each reset
    unsigned long long cameraDevice = 1; // bumped by each unplug (and reset)
    std::set<hid_device *> open;         // handles not yet closed, of any bench
    bool configured = false;
    FILE *record = nullptr;
    bool realSleep = false;
};

// The one simulation of the process, never destroyed: hidapi calls may come during exit.
Sim &sim();
// The simulation, set up from the environment on first use.
Sim &ready();
// Sets up entries and options from SIMCAM, SIMCAM_RECORD and SIMCAM_REAL_SLEEP, once.
void configureFromEnvironment(Sim &s);

// Takes one from a failure count (-1: for ever); whether the call fails.
bool consume(int &count);
// The error text hid_error gives, unless a test set its own.
void setError(Sim &s, const wchar_t *text);
int addDevice(Sim &s, unsigned short vendor, unsigned short product, unsigned short usagePage,
              const wchar_t *manufacturer, const char *path);
int addCamera(Sim &s, simcam_model model, unsigned short usagePage);
// Called with the lock held, before every call that touches a device: a planned unplug.
void tick(Sim &s);
// The camera is pulled out: it loses power and its queued reports, and its device is gone.
void unplug(Sim &s);
// Plugged back in: a new device, under a new hidraw node while a handle holds the old one.
void plugIn(Sim &s);
// Whether a handle's device is gone (an unplug or a reset since its open): the kernel fails
// every read and write on such a handle, even once the camera is back.
bool stale(const Sim &s, const hid_device *dev);
// Lets go of a handle (hid_close's work, without its faults) and of a device list.
void release(Sim &s, hid_device *dev);
void freeList(hid_device_info *list);
// A line for the record file, when there is one.
void recordLine(Sim &s, const std::string &line);

// The camera of camera-model.h behind the HID layer.
simcam_model modelOf(unsigned short vendor, unsigned short product);
// The reports a streaming camera has sent since the last look; called before the queue is read.
void stream(Sim &s);
// What the camera does with one output report (report ID first).
void camera(Sim &s, simcam_model m, const unsigned char *data, size_t length);

} // namespace simcam

#endif
