#include "CameraSession.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "CHIDWrapperJ.h"
#include "ExitCodes.h"
#include "CameraLibrary.h"
#include "Discovery.h"
#include "HidLayer.h"
#include "HostSession.h"
#include "OpenFailure.h"
#include "Printable.h"
#include "ToolPaths.h"


void describeStatus(int s, char *out, unsigned long n)
{
    static const struct {
        unsigned bit;
        const char *name;
    } kBits[] = {{kStatusPower, "power"},   {kStatusExtended, "extended"}, {kStatusZoom, "zoom"},
                 {kStatusFreezed, "frozen"}, {kStatusLight, "light"}};
    if (n == 0) {
        return;
    }
    out[0] = '\0';
    size_t used = 0;
    for (const auto &b : kBits) {
        if ((static_cast<unsigned>(s) & b.bit) == 0) {
            continue;
        }
        int w = std::snprintf(out + used, n - used, "%s%s", used > 0 ? ", " : "", b.name);
        if (w < 0 || static_cast<size_t>(w) >= n - used) {
            out[used] = '\0';  // whole names only
            break;
        }
        used += static_cast<size_t>(w);
    }
    if (used == 0) {
        std::snprintf(out, n, "none");
    }
}

namespace {

// The loaded camera library, for the commands that drive the camera.
const CameraLibrary *cam = nullptr;

void step(const char *name, int result, const char *meaning)
{
    std::printf("%-15s %5d  %s\n", name, result, meaning);
    std::fflush(stdout);
}

// What the library last read from the camera (its stored status byte).
int storedStatus() { return cam->controller->status; }

void statusMeaning(const char *lead, int s, char *out, size_t n)
{
    char bits[64];
    describeStatus(s, bits, sizeof bits);
    std::snprintf(out, n, "%sstatus 0x%02x (%s)", lead, static_cast<unsigned>(s) & 0xFF, bits);
}

void printLogPlace() { std::printf("%s\n", cam->logPlace); }


// Discovery and selection; with `bringUp`, also power on (and extended mode). Returns kExitOk
// or the exit code to stop with.
int connect(bool bringUp)
{
    char text[1024];
    int order = cam->init();
    if (order == 0) {
        step("init", order, "no HID devices at all (or they could not be enumerated)");
        reportNoCamera(order);
        return kExitNoCamera;
    }
    if (order < 0) {
        step("init", order, "HID devices, but no " NEMBREL_CAMERA_TITLES_OR " camera among them");
        reportNoCamera(order);
        return kExitNoCamera;
    }
    int position = 0;
    CameraModel model = modelOfOrder(order, &position);
    bool powerOnly = cameraRecord(model)->bring_up == NEMBREL_BRING_UP_POWER;
    std::snprintf(text, sizeof text, "%s camera found, entry %d of the HID device list", modelName(model),
                  position);
    step("init", order, text);

    int sel = cam->selectDevice();
    const hid_device_info *chosen = cam->controller->selDevice;
    const char *path = chosen != nullptr ? chosen->path : nullptr;
    char shownPath[512];
    printable(path != nullptr ? path : "(no path)", shownPath, sizeof shownPath);
    if (sel != 1) {
        step("selectDevice", sel, "could not open the camera's HID device");
        char why[512];
        const HidLayer *hid = hidLayer();
        printable(hid != nullptr ? hid->error(nullptr) : nullptr, why, sizeof why);
        explainOpenFailure(shownPath, checkNode(path), why, kToolPaths.udevRule, text, sizeof text);
        std::printf("%s\n", text);
        return kExitCannotOpen;
    }
    std::snprintf(text, sizeof text, "connected to %s", shownPath);
    step("selectDevice", sel, text);
    if (!bringUp) {
        return kExitOk;
    }

    int open = cam->openDevice();
    if (open != 1) {
        step("openDevice", open, "the camera was lost while powering it on (see the log)");
        return kExitCannotOpen;
    }
    if (powerOnly) {
        // The library reads no status while bringing this model up.
        std::snprintf(text, sizeof text, "powered on (this model's status is read next)");
    } else {
        statusMeaning("powered on, extended mode; ", storedStatus(), text, sizeof text);
    }
    step("openDevice", open, text);
    return kExitOk;
}

// Result of a toggle: the command report's length written (2 for most models), 0 not.
bool toggled(const char *name, int r)
{
    char text[256];
    if (r > 0) {
        statusMeaning("written; ", storedStatus(), text, sizeof text);
    } else {
        std::snprintf(text, sizeof text, "not written (no camera open, or the write failed)");
    }
    step(name, r, text);
    return r > 0;
}

// Result of freeze, unfreeze, save: 0 written (a camera is open here), 1 the write failed.
bool fixedCode(const char *name, int r)
{
    step(name, r, r == 0 ? "written" : "the write failed");
    return r == 0;
}

bool resumed(int r)
{
    char text[256];
    if (r == 1) {
        statusMeaning("sent (a failed write also gives 1: see the log); ", storedStatus(), text,
                      sizeof text);
    } else {
        std::snprintf(text, sizeof text, "no camera open");
    }
    step("resume", r, text);
    return r == 1;
}

// Reads the reports the camera has queued; the last one is its current status. Bounded, so
// that a camera sending without pause cannot keep us here.
bool readStatus()
{
    int last = -1;
    for (int i = 0; i < 64; ++i) {
        int s = cam->getStatus();
        if (s < 0) {
            break;
        }
        last = s;
    }
    char text[256];
    if (last >= 0) {
        statusMeaning("", last, text, sizeof text);
    } else {
        statusMeaning("no new report; the camera last reported ", storedStatus(), text, sizeof text);
    }
    step("getStatus", last, text);
    return true;
}

void released(int r)
{
    step("unselect", r, "camera powered off and released; the log is closed");
}

// Loads the camera library for a camera command; false after saying why.
bool loadCamera()
{
    cam = loadCameraLibrary();
    return cam != nullptr;
}

bool lightToggle() { return toggled("toggleLight", cam->toggleLight()); }
bool zoomToggle() { return toggled("toggleZoom", cam->toggleZoom()); }
bool freezeCode() { return fixedCode("freeze", static_cast<int>(cam->freeze(nullptr, nullptr))); }
bool unfreezeCode() { return fixedCode("unfreeze", static_cast<int>(cam->unfreeze(nullptr, nullptr))); }
bool saveCode() { return fixedCode("save", static_cast<int>(cam->save(nullptr, nullptr))); }
bool resumeCode() { return resumed(cam->resume()); }
bool release()
{
    released(cam->unselect());
    return true;
}

// One command after finding and opening the camera; with `bringUp`, also after powering it on
// and reading what it has queued, so that the toggles and resume, which work from the last
// status read, act on its present state and not on a backlog.
int single(bool (*act)(), bool bringUp, bool readFirst)
{
    if (!loadCamera()) {
        return kExitFailed;
    }
    int rc = connect(bringUp);
    if (rc != kExitOk) {
        printLogPlace();
        return rc;
    }
    if (readFirst) {
        readStatus();
    }
    bool ok = act();
    printLogPlace();
    return ok ? kExitOk : kExitFailed;
}

} // namespace

int cameraSession(const char *)
{
    if (!loadCamera()) {
        return kExitFailed;
    }
    // The host's session (HostSession.h), as far as a person at the camera needs it.
    bool ok = true;
    for (const HostSessionStep &s : kHostSession) {
        switch (s.step) {
        case HostStep::kInit: {
            // With selectDevice and openDevice: each says what it gave, and a failure ends here.
            int rc = connect(true);
            if (rc != kExitOk) {
                printLogPlace();
                return rc;
            }
            break;
        }
        case HostStep::kSelectDevice:
            break;
        case HostStep::kOpenDevice:
            // Then what the camera has queued since: its present status.
            ok = readStatus() && ok;
            break;
        case HostStep::kToggleLight:
            ok = lightToggle() && ok;
            break;
        case HostStep::kToggleZoom:
            ok = zoomToggle() && ok;
            break;
        case HostStep::kFreeze:
            ok = freezeCode() && ok;
            break;
        case HostStep::kUnfreeze:
            ok = unfreezeCode() && ok;
            break;
        case HostStep::kSave:
            ok = saveCode() && ok;
            break;
        case HostStep::kResume:
            ok = resumeCode() && ok;
            break;
        case HostStep::kUnselect:
            release();
            break;
        // Not the tool's: no user to wait for, no serial number to show (the library gives
        // none), and one release is enough before its process ends.
        case HostStep::kUserPause:
        case HostStep::kGetSerialNumber:
        case HostStep::kUnselectAgain:
        case HostStep::kUnloadHID:
            break;
        }
    }
    printLogPlace();
    return ok ? kExitOk : kExitFailed;
}

int cameraStatus(const char *) { return single(readStatus, true, false); }
int cameraLight(const char *) { return single(lightToggle, true, true); }
int cameraZoom(const char *) { return single(zoomToggle, true, true); }
int cameraFreeze(const char *) { return single(freezeCode, true, true); }
int cameraUnfreeze(const char *) { return single(unfreezeCode, true, true); }
int cameraSave(const char *) { return single(saveCode, true, true); }
int cameraResume(const char *) { return single(resumeCode, true, true); }
int cameraRelease(const char *) { return single(release, false, false); }
