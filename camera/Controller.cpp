// The camera controller CHIDWrapperJ: discovery, connection and release, and the status byte (its
// camera commands: CameraCommands.cpp). What differs between models comes from the chosen model's
// record (the table of models, CameraModels.h); the protocol's bytes from Protocol.h.
#include <cstdio>
#include <cstring>

#include "CHIDWrapperJ.h"
#include "CameraModels.h"
#include "ControllerModel.h"
#include "Discovery.h"
#include "FrozenLogTexts.h"
#include "LogFileUI.h"
#include "LogLine.h"
#include "OSVersion.h"
#include "Sleep.h"

CHIDWrapperJ gHIDWrapper;

namespace {

constexpr int kPowerOnAttempts = 5;
// A camera that streams its status refills the queue as fast as the drain loop empties it
// (two reports a pass, one pass each 0.5 s): the loop gives up after this many passes, 16 s.
constexpr int kDrainPasses = 32;

// The model init() chose last. The class's layout has no room for it (the host sees the layout),
// so the controller's flags isPanasonic and isSomia, which init() sets from the record, say
// whether it still holds: chosenModel() gives the record whose flag is set, preferring the one
// chosen, and null while neither is set (before any camera was found).
const nembrel_camera_model *gChosen = nullptr;

unsigned char &flagOf(CHIDWrapperJ &w, const nembrel_camera_model &m)
{
    return m.flag == NEMBREL_FLAG_isSomia ? w.isSomia : w.isPanasonic;
}

// The one place the flags are set: 1 for the model's, 0 for the other.
void choose(CHIDWrapperJ &w, const nembrel_camera_model &m)
{
    w.isSomia = 0;
    w.isPanasonic = 0;
    flagOf(w, m) = 1;
    gChosen = &m;
}

} // namespace

const nembrel_camera_model *chosenModel(CHIDWrapperJ &w)
{
    if (gChosen != nullptr && flagOf(w, *gChosen) != 0) {
        return gChosen;
    }
    for (const nembrel_camera_model &m : nembrel_camera_models) {
        if (flagOf(w, m) != 0) {
            return &m;
        }
    }
    return nullptr;
}

size_t commandLength(CHIDWrapperJ &w)
{
    const nembrel_camera_model *m = chosenModel(w);
    return m != nullptr ? m->command_length : size_t{kShortReportLength};
}

namespace {

// A model brought up with power on alone: no extended mode, no status read after power on.
bool bringsUpPowerOnly(const nembrel_camera_model *m)
{
    return m != nullptr && m->bring_up == NEMBREL_BRING_UP_POWER;
}

} // namespace

// The state starts as the members' initialisers give it; loading the library opens the log.
CHIDWrapperJ::CHIDWrapperJ()
{
    char scratch[256];
    LogFileUI::init(scratch);
}

// ---- discovery ---------------------------------------------------------------------------

int CHIDWrapperJ::init()
{
    logText(NEMBREL_LOG_INIT_ENTRY);
    logLine(NEMBREL_LOG_VERSION_FORMAT, NEMBREL_LOG_VERSION);
    int major = 0, minor = 0, patch = 0;
    osVersion(&major, &minor, &patch);
    logLine(NEMBREL_LOG_OS_FORMAT, major, minor, patch);

    // The chosen entry lives in the list: it goes with it.
    selDevice = nullptr;
    hid_free_enumeration(devList);
    devList = nullptr;
    devList = hid_enumerate(0, 0);
    logText(NEMBREL_LOG_ENUMERATING);
    if (devList == nullptr) {
        logText(NEMBREL_LOG_NO_DEVICES);
        return 0;
    }

    Discovery found = discoverCamera(devList);
    if (found.entry == nullptr) {
        logLine(NEMBREL_LOG_NO_CAMERA, found.count);
        return -1;
    }
    const nembrel_camera_model &m = *cameraRecord(found.model);
    choose(*this, m);
    logText(m.log_found);
    if (m.log_maker) {
        char text[1024];
        logLine("%s", narrowText(found.entry->manufacturer_string, text, sizeof text));
    }
    // An entry of devList, which this object owns.
    selDevice = const_cast<hid_device_info *>(found.entry);
    logLine(NEMBREL_LOG_ORDER_NUMBER, found.position);
    return orderNumber(found);
}

// ---- status byte -------------------------------------------------------------------------

int CHIDWrapperJ::getStatus()
{
    if (hidDevice == nullptr) {
        logText(NEMBREL_LOG_STATUS_NOT_CONNECTED);
        return -1;
    }
    unsigned char buf[256];
    int n = hid_read(hidDevice, buf, sizeof buf);
    // A model's save notice carries no status.
    const nembrel_camera_model *m = chosenModel(*this);
    if (m != nullptr && m->notice_length != 0 && n == m->notice_length) {
        return -1;
    }
    if (n <= 0) {
        return -1;
    }
    logLine(NEMBREL_LOG_STATUS_COUNT, n);
    status = static_cast<short>(buf[0]);
    logLine(NEMBREL_LOG_STATUS_BYTE, buf[0]);
    return buf[0];
}

int CHIDWrapperJ::resetStatus()
{
    status = 0;
    return 1;
}

bool CHIDWrapperJ::statusPower(short s)
{
    return (s & kStatusPower) != 0;
}
bool CHIDWrapperJ::statusExtended(short s)
{
    return (s & kStatusExtended) != 0;
}
bool CHIDWrapperJ::statusZoom(short s)
{
    return (s & kStatusZoom) != 0;
}
bool CHIDWrapperJ::statusFreezed(short s)
{
    return (s & kStatusFreezed) != 0;
}

bool CHIDWrapperJ::statusLight(short s)
{
    if ((s & kStatusLight) != 0) {
        logText(NEMBREL_LOG_LIGHT_IS_ON);
        return true;
    }
    logText(NEMBREL_LOG_LIGHT_IS_OFF);
    return false;
}

// ---- connection and release --------------------------------------------------------------

int CHIDWrapperJ::selHIDDevice()
{
    logText(NEMBREL_LOG_SELECT_ENTRY);
    if (hidDevice == nullptr) {
        if (selDevice == nullptr || selDevice->path == nullptr) {
            logText(NEMBREL_LOG_NO_CAMERA_CHOSEN);
            return 0;
        }
        char path[1024];
        logLine(NEMBREL_LOG_DEV_PATH, printableText(selDevice->path, path, sizeof path));
        hidDevice = hid_open_path(selDevice->path);
        if (hidDevice == nullptr) {
            logText(NEMBREL_LOG_CANNOT_CONNECT);
            return 0;
        }
    }
    logText(NEMBREL_LOG_CONNECTED);
    hid_set_nonblocking(hidDevice, 1);
    return 1;
}

int CHIDWrapperJ::openDevice()
{
    logText(NEMBREL_LOG_OPEN_ENTRY);
    setPowerOn();
    if (bringsUpPowerOnly(chosenModel(*this))) {
        return hidDevice != nullptr ? 1 : 0;
    }
    logText(NEMBREL_LOG_OPEN_EXTENDED);
    setExtended();
    // With no camera open at the end the bring-up failed; the steps' results (0 or 1) do not
    // tell a failure.
    return hidDevice != nullptr ? 1 : 0;
}

int CHIDWrapperJ::setPowerOn()
{
    logText(NEMBREL_LOG_POWER_ON_ENTRY);
    if (hidDevice == nullptr) {
        logText(NEMBREL_LOG_POWER_ON_NOT_CONNECTED);
        return 0;
    }
    const nembrel_camera_model *m = chosenModel(*this);
    logText(m != nullptr ? m->log_power_on : NEMBREL_LOG_POWER_ON_NO_MODEL);
    powerWasOn = 0;
    if (m != nullptr && m->bring_up == NEMBREL_BRING_UP_FULL && (status & kStatusPower) != 0) {
        powerWasOn = 1;
        return 0;
    }

    unsigned char report[kLongestReport] = {kReportId, kCmdPowerOn};
    size_t length = m != nullptr ? m->power_on_length : size_t{kShortReportLength};
    bool written = false;
    for (int attempt = 0; attempt < kPowerOnAttempts; ++attempt) {
        logText(NEMBREL_LOG_POWER_ON_WRITE);
        int r = hid_write(hidDevice, report, length);
        logText(NEMBREL_LOG_POWER_ON_WRITTEN_DEBUG);
        if (r >= 0) {
            logText(NEMBREL_LOG_POWER_ON_WRITTEN);
            written = true;
            break;
        }
        logText(NEMBREL_LOG_POWER_ON_FAILED);
        hid_close(hidDevice);
        hidDevice = nullptr;
        msleep(2000);
        if (selDevice != nullptr && selDevice->path != nullptr) {
            hidDevice = hid_open_path(selDevice->path);
        }
        if (hidDevice == nullptr) {
            logText(NEMBREL_LOG_POWER_ON_REOPEN_FAILED);
            return 1;
        }
        hid_set_nonblocking(hidDevice, 1);
        msleep(2000);
    }
    msleep(1000);
    if (bringsUpPowerOnly(m)) {
        return 0;
    }
    logText(NEMBREL_LOG_POWER_ON_READ_STATUS);
    if (!written) {
        return 1;
    }
    unsigned char scratch[16];
    int n;
    int passes = 0;
    do {
        n = hid_read(hidDevice, scratch, sizeof scratch);
        if (n < 0) {
            logText(NEMBREL_LOG_POWER_ON_READ_FAILED);
        } else {
            msleep(500);
            logText(NEMBREL_LOG_POWER_ON_READ);
        }
        if (getStatus() == -1) {
            logText(NEMBREL_LOG_POWER_ON_NO_STATUS);
        } else {
            logLine(NEMBREL_LOG_POWER_ON_NEW_STATUS, static_cast<unsigned>(status));
        }
    } while (n > 0 && ++passes < kDrainPasses);
    return 1;
}

int CHIDWrapperJ::setExtended()
{
    logText(NEMBREL_LOG_EXTENDED_ENTRY);
    if ((status & kStatusExtended) != 0) {
        extendedWasOn = 1;
        return 0;
    }
    if (hidDevice == nullptr) {
        logText(NEMBREL_LOG_EXTENDED_NOT_CONNECTED);
        return 0;
    }
    logText(NEMBREL_LOG_EXTENDED_WRITE);
    unsigned char report[kLongestReport] = {kReportId, kCmdExtended};
    if (hid_write(hidDevice, report, commandLength(*this)) < 0) {
        logWriteFailure(NEMBREL_LOG_EXTENDED_FAILED);
        return 1;
    }
    msleep(1500);
    logText(NEMBREL_LOG_EXTENDED_WRITTEN);
    if (getStatus() == -1) {
        logText(NEMBREL_LOG_EXTENDED_NO_STATUS);
    } else {
        logLine(NEMBREL_LOG_EXTENDED_NEW_STATUS, static_cast<unsigned>(status));
    }
    return 1;
}

namespace {

// hid_close inside a guard that catches every exception. A caught one is logged with the HID
// layer's last error text, not with a text of the exception's own (it may carry none): the
// handle is in an unknown state now, so the library's error is asked instead of the handle's.
void guardedClose(hid_device *dev)
{
    try {
        hid_close(dev);
    } catch (...) {
        ErrorText err(hid_error(nullptr));
        logLine(NEMBREL_LOG_CLOSE_FAILED, err.str);
    }
}

const char *pathOrPlaceholder(const hid_device_info *d)
{
    return d != nullptr && d->path != nullptr ? d->path : NEMBREL_LOG_NO_PATH;
}

} // namespace

int CHIDWrapperJ::unselectHIDDevice()
{
    logText(NEMBREL_LOG_UNSELECT_ENTRY);
    getStatus();
    if (hidDevice != nullptr) {
        char path[1024];
        logLine(NEMBREL_LOG_DEV_PATH, printableText(pathOrPlaceholder(selDevice), path, sizeof path));
        logText(NEMBREL_LOG_UNSELECT_WRITE);
        const nembrel_camera_model *m = chosenModel(*this);
        unsigned char report[kLongestReport] = {kReportId, kCmdRelease};
        int r = hid_write(hidDevice, report, m != nullptr ? m->release_length : size_t{kShortReportLength});
        msleep(1000);
        if (r < 0) {
            logWriteFailure(NEMBREL_LOG_UNSELECT_FAILED);
        }
        logText(NEMBREL_LOG_UNSELECT_CLOSE);
        guardedClose(hidDevice);
        logText(NEMBREL_LOG_UNSELECT_END);
        hidDevice = nullptr;
        status = 0;
    } else {
        logText(NEMBREL_LOG_UNSELECT_NOT_CONNECTED);
    }
    logText(NEMBREL_LOG_CLOSE_LOGFILE);
    LogFileUI::close(const_cast<char *>(""));
    return 0;
}

int CHIDWrapperJ::unloadHID()
{
    logText(NEMBREL_LOG_UNLOAD_ENTRY);
    getStatus();
    guardedClose(hidDevice);
    msleep(500);
    logText(NEMBREL_LOG_UNLOADED);
    hidDevice = nullptr;
    status = 0;
    logText(NEMBREL_LOG_CLOSE_LOGFILE);
    LogFileUI::close(const_cast<char *>(""));
    return 0;
}
