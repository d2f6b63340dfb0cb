// The camera controller gHIDWrapper and the library's exports to the Java host.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "CHIDWrapperJ.h"
#include "DeviceText.h"
#include "Discovery.h"
#include "LogFileUI.h"
#include "Nembrel.h"
#include "NembrelJni.h"
#include "OSVersion.h"

CHIDWrapperJ gHIDWrapper;

namespace {

const char kVersion[] = "version 1.1 20200409";

// Report lengths by command and model; byte 0 is the report ID of an unnumbered report.
constexpr size_t kShortReport = 2;
constexpr size_t kSomiaPowerOnLength = 16;
constexpr size_t kSomiaReleaseLength = 14;
constexpr size_t kSomiaPowerOffLength = 16;

constexpr int kPowerOnAttempts = 5;
// A camera that streams its status refills the queue as fast as the drain loop empties it
// (two reports a pass, one pass each 0.5 s): the loop gives up after this many passes, 16 s.
constexpr int kDrainPasses = 32;

// Composes one line in a 1024-byte buffer (longer texts are cut, never inside a character of
// the device text they may hold) and logs it.
__attribute__((format(printf, 1, 2))) void logLine(const char *format, ...)
{
    if (!LogFileUI::isOpen()) {
        return;
    }
    char line[1024];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (n < 0) {
        line[0] = '\0';
    } else if (static_cast<size_t>(n) >= sizeof line) {
        line[wholeUtf8Length(line, sizeof line - 1)] = '\0';
    }
    LogFileUI::print(line);
}

void logText(const char *text) { LogFileUI::print(const_cast<char *>(text)); }

// A text from the camera or the HID layer as the log shows it: its safe characters as UTF-8,
// in whatever locale the host runs, so the log's bytes do not depend on it, and '?' for each
// character the device-text rule refuses and for each byte or wide value that is no character.
// Cut to out's size (always terminated) between characters.
const char *logSafe(DeviceTextReader text, char *out, size_t size)
{
    if (size == 0) {
        return "";
    }
    size_t used = 0;
    DeviceChar c;
    while (text.next(&c)) {
        char piece[4];
        size_t n = 1;
        if (c.kind == DeviceChar::kSafe) {
            n = encodeUtf8(c.value, piece);
        } else {
            piece[0] = '?';
        }
        if (used + n >= size) {
            break;
        }
        memcpy(out + used, piece, n);
        used += n;
    }
    out[used] = '\0';
    return out;
}

// A wide text from hidapi (a manufacturer or error text), "(null)" for none.
const char *narrowText(const wchar_t *w, char *out, size_t size)
{
    return w != nullptr ? logSafe(DeviceTextReader(w), out, size) : "(null)";
}

// A device path, read as UTF-8.
const char *printableText(const char *text, char *out, size_t size)
{
    return logSafe(DeviceTextReader(text), out, size);
}

// The error text of a handle, bounded so that the line it ends fits its 1024-byte buffer.
struct ErrorText {
    char text[1024];
    explicit ErrorText(hid_device *dev) { narrow(dev != nullptr ? hid_error(dev) : nullptr); }
    explicit ErrorText(const wchar_t *w) { narrow(w); }
    void narrow(const wchar_t *w) { str = narrowText(w, text, sizeof text); }
    const char *str = nullptr;
};

// Every export holds this lock for the whole of its operation, pauses included: the controller
// and the camera it drives take one call at a time, and a host that calls from several threads
// at once gets its calls one after another. The operations themselves take no lock.
std::mutex controllerLock;

template <typename Fn>
int guarded(int fallback, Fn fn) noexcept
{
    try {
        std::lock_guard<std::mutex> hold(controllerLock);
        return fn();
    } catch (...) {
        return fallback;
    }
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
    logText("CHIDWrapperJ: Init() ...");
    logLine("libNembrel: %s", kVersion);
    int major = 0, minor = 0, patch = 0;
    osVersion(&major, &minor, &patch);
    logLine("libNembrel: MacOS %d.%d.%d", major, minor, patch);

    // The chosen entry lives in the list: it goes with it.
    selDevice = nullptr;
    hid_free_enumeration(devList);
    devList = nullptr;
    devList = hid_enumerate(0, 0);
    logText("..enumerating...");
    if (devList == nullptr) {
        logText("No devices (or Could not enumerate devices?)");
        return 0;
    }

    Discovery found = discoverCamera(devList);
    if (found.entry == nullptr) {
        logLine("Devices %d but no Panasonic/Somia device!", found.count);
        return -1;
    }
    if (found.model == kSomia) {
        isSomia = 1;
        isPanasonic = 0;
        logText("Found Somia camera");
    } else {
        isPanasonic = 1;
        isSomia = 0;
        logText("Found Panasonic camera");
        char text[1024];
        logLine("%s", narrowText(found.entry->manufacturer_string, text, sizeof text));
    }
    // An entry of devList, which this object owns.
    selDevice = const_cast<hid_device_info *>(found.entry);
    logLine("Panasonic/Somia Order number  %d.", found.position);
    return orderNumber(found);
}

// ---- status byte -------------------------------------------------------------------------

int CHIDWrapperJ::getStatus()
{
    if (hidDevice == nullptr) {
        logText("  getStatus()   - device NOT connected!");
        return -1;
    }
    unsigned char buf[256];
    int n = hid_read(hidDevice, buf, sizeof buf);
    // The Somia model's 7-byte reports carry no status.
    if (n == 7 && isSomia) {
        return -1;
    }
    if (n <= 0) {
        return -1;
    }
    logLine("  getStatus()    #status bytes: %d", n);
    status = static_cast<short>(buf[0]);
    logLine("  getStatus()    ... Status byte from camera= 0x%02x", buf[0]);
    return buf[0];
}

int CHIDWrapperJ::resetStatus()
{
    status = 0;
    return 1;
}

bool CHIDWrapperJ::statusPower(short s) { return (s & kStatusPower) != 0; }
bool CHIDWrapperJ::statusExtended(short s) { return (s & kStatusExtended) != 0; }
bool CHIDWrapperJ::statusZoom(short s) { return (s & kStatusZoom) != 0; }
bool CHIDWrapperJ::statusFreezed(short s) { return (s & kStatusFreezed) != 0; }

bool CHIDWrapperJ::statusLight(short s)
{
    if ((s & kStatusLight) != 0) {
        logText("  statusLight()  ... Light is ON");
        return true;
    }
    logText("  statusLight()  ... Light is OFF");
    return false;
}

// ---- connection and release --------------------------------------------------------------

int CHIDWrapperJ::selHIDDevice()
{
    logText("CHIDWrapperJ::selHIDDevice() entry");
    if (hidDevice == nullptr) {
        if (selDevice == nullptr || selDevice->path == nullptr) {
            logText("   No camera chosen by init(): could not connect to camera HID port!");
            return 0;
        }
        char path[1024];
        logLine("dev path= %s", printableText(selDevice->path, path, sizeof path));
        hidDevice = hid_open_path(selDevice->path);
        if (hidDevice == nullptr) {
            logText("   Could not connect to camera HID port!");
            return 0;
        }
    }
    logText("    Connected to HID port.");
    hid_set_nonblocking(hidDevice, 1);
    return 1;
}

int CHIDWrapperJ::openDevice()
{
    logText("CHIDWrapperJ::openDevice() -  Set power on");
    int p = setPowerOn();
    if (isSomia) {
        return hidDevice != nullptr ? 1 : 0;
    }
    logText(" -  Set extended mode on");
    int e = setExtended();
    // With no camera open at the end the bring-up failed, whatever the steps returned.
    if (hidDevice == nullptr) {
        return 0;
    }
    return p >= 0 && e >= 0 ? 1 : 0;
}

int CHIDWrapperJ::setPowerOn()
{
    logText("CHIDWrapperJ::setPowerOn()  entry");
    if (hidDevice == nullptr) {
        logText("setPowerOn() - Device NOT connected");
        return 0;
    }
    if (isPanasonic) {
        logText(" Panasonic camera");
    } else if (isSomia) {
        logText(" Somia camera");
    } else {
        logText(" PROBLEM camera not detected correctly!?");
    }
    powerWasOn = 0;
    if (isPanasonic && (status & kStatusPower) != 0) {
        powerWasOn = 1;
        return 0;
    }

    unsigned char report[16] = {0x00, 0x01};
    size_t length = isSomia ? kSomiaPowerOnLength : kShortReport;
    bool written = false;
    for (int attempt = 0; attempt < kPowerOnAttempts; ++attempt) {
        logText("Write 'Power on'");
        int r = hid_write(hidDevice, report, length);
        logText("(debug) Written. Read status ...");
        if (r >= 0) {
            logText("POWER on written.");
            written = true;
            break;
        }
        logText("  setPowerOn()   ... Write FAILED!");
        hid_close(hidDevice);
        hidDevice = nullptr;
        msleep(2000);
        if (selDevice != nullptr && selDevice->path != nullptr) {
            hidDevice = hid_open_path(selDevice->path);
        }
        if (hidDevice == nullptr) {
            logText("unable to open device\n");
            return 1;
        }
        hid_set_nonblocking(hidDevice, 1);
        msleep(2000);
    }
    msleep(1000);
    if (isSomia) {
        return 0;
    }
    logText("  setPowerOn() - Read status");
    if (!written) {
        return 1;
    }
    unsigned char scratch[16];
    int n;
    int passes = 0;
    do {
        n = hid_read(hidDevice, scratch, sizeof scratch);
        if (n < 0) {
            logText("  setPowerOn() - Unable to read buffer");
        } else {
            msleep(500);
            logText("  setPowerOn() - Buffer read.");
        }
        if (getStatus() == -1) {
            logText("  setPowerOn() - Could not read HID status!");
        } else {
            logLine("setPowerOn() - NewStatus : 0x%02x", static_cast<unsigned>(status));
        }
    } while (n > 0 && ++passes < kDrainPasses);
    return 1;
}

int CHIDWrapperJ::setExtended()
{
    logText("setExtended()  ... ");
    if ((status & kStatusExtended) != 0) {
        extendedWasOn = 1;
        return 0;
    }
    if (hidDevice == nullptr) {
        logText("setExtended() - Device not connected");
        return 0;
    }
    logText("setExtended()  ... Write 'Extended Mode' 0x13.");
    unsigned char report[2] = {0x00, 0x13};
    if (hid_write(hidDevice, report, sizeof report) < 0) {
        logWriteFailure("  setExtended()  ... Write FAILED! Error reported was: %s");
        return 1;
    }
    msleep(1500);
    logText("  setExtended()  ... Write OK... Read status...");
    if (getStatus() == -1) {
        logText("setExtended() - Could not read HID status!");
    } else {
        logLine("setExtended() - newStatus : 0x%02x", static_cast<unsigned>(status));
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
        logLine("  FAILED to close hid_close/close_PM. Error reported was: %s", err.str);
    }
}

const char *pathOrPlaceholder(const hid_device_info *d)
{
    return d != nullptr && d->path != nullptr ? d->path : "(none)";
}

} // namespace

int CHIDWrapperJ::unselectHIDDevice()
{
    logText("CHIDWrapperJ::unselectHIDDevice()... power off  and release sreources");
    getStatus();
    if (hidDevice != nullptr) {
        char path[1024];
        logLine("dev path= %s", printableText(pathOrPlaceholder(selDevice), path, sizeof path));
        logText("  unselectHIDDevice()... HID_write");
        unsigned char report[14] = {0x00, 0x02};
        int r = hid_write(hidDevice, report, isSomia ? kSomiaReleaseLength : kShortReport);
        msleep(1000);
        if (r < 0) {
            logWriteFailure("  Write FAILED (Power Off)! Error reported was: %s");
        }
        logText("  unselectHIDDevice()... hid_close_PM");
        guardedClose(hidDevice);
        logText("  unselectHIDDevice() end");
        hidDevice = nullptr;
        status = 0;
    } else {
        logText("  unselectHIDDevice()... device not connected(?). Device NOT released.");
    }
    logText("Close logfile.");
    LogFileUI::close(const_cast<char *>(""));
    return 0;
}

int CHIDWrapperJ::unloadHID()
{
    logText("CHIDWrapperJ::unloadHID() entry");
    getStatus();
    guardedClose(hidDevice);
    msleep(500);
    logText("  ... device unloaded");
    hidDevice = nullptr;
    status = 0;
    logText("Close logfile.");
    LogFileUI::close(const_cast<char *>(""));
    return 0;
}

// ---- camera commands ---------------------------------------------------------------------

void CHIDWrapperJ::logWriteFailure(const char *format)
{
    if (!LogFileUI::isOpen()) {
        return;
    }
    ErrorText err(hidDevice);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    logLine(format, err.str);
#pragma GCC diagnostic pop
}

int CHIDWrapperJ::getSerialNumber(char *dst, int n)
{
    logText("  getSerialNumber ...");
    if (dst != nullptr && n > 0) {
        size_t len = strnlen(serialNumber, sizeof serialNumber);
        if (len > 0) {
            // The JNI export hands dst to NewStringUTF: keep it terminated within n bytes.
            size_t copy = len < static_cast<size_t>(n) ? len : static_cast<size_t>(n) - 1;
            memcpy(dst, serialNumber, copy);
            dst[copy] = '\0';
        }
    }
    logText("  OK");
    return 1;
}

int CHIDWrapperJ::toggleLight()
{
    logText("toggleLight()  ... ");
    if (hidDevice == nullptr) {
        return 0;
    }
    unsigned s = static_cast<unsigned>(status) & 0xFF;
    bool on = statusLight(status);
    lightWasOn = on ? 1 : 0;
    unsigned char b;
    if (on) {
        b = static_cast<unsigned char>(s & 0x0F);
        logLine("  toggleLight()  ... Write Light off (0x%02X). Curr Status = 0x%02x", b, s);
    } else {
        b = static_cast<unsigned char>(s | 0x10);
        logLine("  toggleLight()  ... Write Light On (0x%02X). Curr Status = 0x%02x", b, s);
    }
    unsigned char report[2] = {0x00, b};
    int r = hid_write(hidDevice, report, sizeof report);
    if (r < 0) {
        logWriteFailure("  Write FAILED! Error reported was: %s");
        return 0;
    }
    logText("  toggleLight()  ... Read status");
    msleep(1000);
    if (getStatus() == -1) {
        logText("toggleLight() - Could not read HID status!");
    } else {
        logLine("toggleLight()  - New status : 0x%02x", static_cast<unsigned>(status));
    }
    return r;
}

int CHIDWrapperJ::toggleZoom()
{
    logText("  toggleZoom() ...");
    if (hidDevice == nullptr) {
        return 0;
    }
    unsigned s = static_cast<unsigned>(status) & 0xFF;
    bool on = (s & kStatusZoom) != 0;
    zoomWasOn = on ? 1 : 0;
    unsigned char b;
    if (on) {
        b = static_cast<unsigned char>(s & 0x1B);
        logLine("...  Write Zoom off (0x%02x). Curr Status = 0x%02x", b, s);
    } else {
        b = static_cast<unsigned char>(s | 0x04);
        logLine("...  Write Zoom on (0x%02x).  Curr Status = 0x%02x", b, s);
    }
    unsigned char report[2] = {0x00, b};
    int r = hid_write(hidDevice, report, sizeof report);
    if (r < 0) {
        logWriteFailure("  Write FAILED! Error reported was: %s");
        return 0;
    }
    msleep(800);
    if (getStatus() == -1) {
        logText("toggleZoom() - Could not read HID status!");
    } else {
        logLine("toggleZoom() - New status : 0x%02x", static_cast<unsigned>(status));
    }
    return r;
}

int CHIDWrapperJ::resume()
{
    if (hidDevice == nullptr) {
        return 0;
    }
    unsigned char report[2] = {0x00, static_cast<unsigned char>((status & 0xFF) | kStatusFreezed)};
    if (hid_write(hidDevice, report, sizeof report) < 0) {
        logWriteFailure("  resume() ... Write FAILED! Error reported was: %s\r\n");
    }
    return 1;
}

int CHIDWrapperJ::writeFixedCode(const char *entryLine, unsigned char code)
{
    logText(entryLine);
    if (hidDevice == nullptr) {
        return 0;
    }
    unsigned char report[2] = {0x00, code};
    if (hid_write(hidDevice, report, sizeof report) < 0) {
        logText(" - FAILED");
        return 1;
    }
    return 0;
}

int CHIDWrapperJ::setFreeze() { return writeFixedCode("setFreeze   ...", 0x04); }
int CHIDWrapperJ::setUnfreeze() { return writeFixedCode("setUnfreeze   ...", 0x08); }
int CHIDWrapperJ::setSave() { return writeFixedCode("setSave   ...", 0x40); }

int CHIDWrapperJ::setPowerOff()
{
    logText("setPowerOff()   ...");
    if (hidDevice == nullptr) {
        return 0;
    }
    unsigned char report[16] = {0x00, static_cast<unsigned char>(isSomia ? 0x02 : 0x00)};
    if (hid_write(hidDevice, report, isSomia ? kSomiaPowerOffLength : kShortReport) < 0) {
        logText("setPowerOff(): - write FAILED");
        return 1;
    }
    return 0;
}

// ---- exports -----------------------------------------------------------------------------
// Each operation's export is defined once, here, with the result it gives should an exception
// ever reach it (a stand-in for hidapi that throws meets the guard: none leaves the library).
// The plain export and the JNI export of the same name both hand on that one result, the JNI
// one widened with its sign (-1 stays -1). They call it directly rather than through the plain
// export's symbol, so that a function of the same common name (init, resume) elsewhere in the
// host's process can never stand in for it.

namespace {

int resumeAndRead()
{
    int r = gHIDWrapper.resume();
    gHIDWrapper.getStatus();
    return r;
}

int initExport() { return guarded(0, [] { return gHIDWrapper.init(); }); }
int selectDeviceExport() { return guarded(0, [] { return gHIDWrapper.selHIDDevice(); }); }
int openDeviceExport() { return guarded(0, [] { return gHIDWrapper.openDevice(); }); }
int setExtendedExport() { return guarded(1, [] { return gHIDWrapper.setExtended(); }); }
int unselectExport()
{
    guarded(0, [] { return gHIDWrapper.unselectHIDDevice(); });
    return 0;
}
int unloadHIDExport()
{
    guarded(0, [] { return gHIDWrapper.unloadHID(); });
    return 0;
}
int getStatusExport() { return guarded(-1, [] { return gHIDWrapper.getStatus(); }); }
int getSerialNumberExport(char *dst, int n)
{
    guarded(1, [&] { return gHIDWrapper.getSerialNumber(dst, n); });
    return 1;
}
int resumeExport() { return guarded(0, resumeAndRead); }
int toggleLightExport() { return guarded(0, [] { return gHIDWrapper.toggleLight(); }); }
int toggleZoomExport() { return guarded(0, [] { return gHIDWrapper.toggleZoom(); }); }
int freezeExport() { return guarded(1, [] { return gHIDWrapper.setFreeze(); }); }
int unfreezeExport() { return guarded(1, [] { return gHIDWrapper.setUnfreeze(); }); }
int saveExport() { return guarded(1, [] { return gHIDWrapper.setSave(); }); }

} // namespace

extern "C" {

NEMBREL_API int init() { return initExport(); }
NEMBREL_API int selectDevice() { return selectDeviceExport(); }
NEMBREL_API int openDevice() { return openDeviceExport(); }
NEMBREL_API int setExtended() { return setExtendedExport(); }
NEMBREL_API int unselect() { return unselectExport(); }
NEMBREL_API int getStatus() { return getStatusExport(); }
NEMBREL_API int getSerialNumber(char *dst, int n) { return getSerialNumberExport(dst, n); }
NEMBREL_API int resume() { return resumeExport(); }
NEMBREL_API int toggleLight() { return toggleLightExport(); }
NEMBREL_API int toggleZoom() { return toggleZoomExport(); }

JNIEXPORT jlong JNICALL NEMBREL_JNI(init)(JNIEnv *, jobject) { return initExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(selectDevice)(JNIEnv *, jobject) { return selectDeviceExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(openDevice)(JNIEnv *, jobject) { return openDeviceExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(setExtended)(JNIEnv *, jobject) { return setExtendedExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(unselect)(JNIEnv *, jobject) { return unselectExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(getStatus)(JNIEnv *, jobject) { return getStatusExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(resume)(JNIEnv *, jobject) { return resumeExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(toggleLight)(JNIEnv *, jobject) { return toggleLightExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(toggleZoom)(JNIEnv *, jobject) { return toggleZoomExport(); }
// The host's alone: no plain export.
JNIEXPORT jlong JNICALL NEMBREL_JNI(unloadHID)(JNIEnv *, jobject) { return unloadHIDExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(freeze)(JNIEnv *, jobject) { return freezeExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(unfreeze)(JNIEnv *, jobject) { return unfreezeExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(save)(JNIEnv *, jobject) { return saveExport(); }
// The one export that gives the host something else: a Java string of the serial number.
JNIEXPORT jstring JNICALL NEMBREL_JNI(getSerialNumber)(JNIEnv *env, jobject)
{
    char buffer[1024];
    buffer[0] = '\0';
    getSerialNumberExport(buffer, sizeof buffer);
    if (env == nullptr) {
        return nullptr;
    }
    return env->NewStringUTF(buffer);
}

} // extern "C"
