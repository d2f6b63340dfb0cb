// The camera controller's commands: the toggles, freeze, unfreeze, save, resume, power off and
// the serial number.
#include <cstdio>
#include <cstring>

#include "CHIDWrapperJ.h"
#include "CameraModels.h"
#include "ControllerModel.h"
#include "FrozenLogTexts.h"
#include "LogFileUI.h"
#include "LogLine.h"
#include "Sleep.h"

// ---- camera commands ---------------------------------------------------------------------

void CHIDWrapperJ::logWriteFailure(const char *format)
{
    // With the log closed there is nothing to write, so the device's error text is not even built.
    if (!LogFileUI::isOpen()) {
        return;
    }
    ErrorText err(hidDevice);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format is one of the failure texts and gets the error text as its only argument.
    logLine(format, err.str);
#pragma GCC diagnostic pop
}

int CHIDWrapperJ::getSerialNumber(char *dst, int n)
{
    logText(NEMBREL_LOG_SERIAL_ENTRY);
    if (dst != nullptr && n > 0) {
        // Bounded by the field's 256 bytes, so an unterminated serial is never read past its end.
        size_t len = strnlen(serialNumber, sizeof serialNumber);
        // With no serial stored, dst is left exactly as the caller passed it, unterminated
        // included.
        if (len > 0) {
            // The JNI export hands dst to NewStringUTF: keep it terminated within n bytes.
            size_t copy = len < static_cast<size_t>(n) ? len : static_cast<size_t>(n) - 1;
            memcpy(dst, serialNumber, copy);
            dst[copy] = '\0';
        }
    }
    logText(NEMBREL_LOG_SERIAL_OK);
    // Returns 1 in every case, including a null dst or n <= 0.
    return 1;
}

// The two toggles differ only in these: the status bit, the mask that turns it off, the pause
// before the status is read again, and their log texts.
struct CameraToggle {
    const char *entry;
    unsigned char CHIDWrapperJ::*wasOn;
    bool (CHIDWrapperJ::*isOn)(short); // statusLight logs what it finds; statusZoom does not
    unsigned bit;
    unsigned offMask;
    const char *offFormat; // the command byte and the status
    const char *onFormat;
    const char *readLine; // before the pause; null for none
    unsigned long pauseMs;
    const char *noStatus;
    const char *newStatusFormat;
};

namespace {

const CameraToggle kLight = {NEMBREL_LOG_LIGHT_ENTRY,
                             &CHIDWrapperJ::lightWasOn,
                             &CHIDWrapperJ::statusLight,
                             kStatusLight,
                             kLightOffMask,
                             NEMBREL_LOG_LIGHT_OFF,
                             NEMBREL_LOG_LIGHT_ON,
                             NEMBREL_LOG_LIGHT_READ_STATUS,
                             1000,
                             NEMBREL_LOG_LIGHT_NO_STATUS,
                             NEMBREL_LOG_LIGHT_NEW_STATUS};
const CameraToggle kZoom = {NEMBREL_LOG_ZOOM_ENTRY,
                            &CHIDWrapperJ::zoomWasOn,
                            &CHIDWrapperJ::statusZoom,
                            kStatusZoom,
                            kZoomOffMask,
                            NEMBREL_LOG_ZOOM_OFF,
                            NEMBREL_LOG_ZOOM_ON,
                            nullptr,
                            800,
                            NEMBREL_LOG_ZOOM_NO_STATUS,
                            NEMBREL_LOG_ZOOM_NEW_STATUS};

} // namespace

int CHIDWrapperJ::toggleLight()
{
    return toggle(kLight);
}
int CHIDWrapperJ::toggleZoom()
{
    return toggle(kZoom);
}

// The formats are the table's above, each with the arguments it is given here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int CHIDWrapperJ::toggle(const CameraToggle &t)
{
    // The entry line is logged before the check, so a call with no camera open still leaves a
    // trace.
    logText(t.entry);
    if (hidDevice == nullptr) {
        return 0;
    }
    // The command byte is the last status with only this toggle's bit changed, so every other
    // status bit is sent back as it was read.
    unsigned s = static_cast<unsigned>(status) & 0xFF;
    // Called through the member pointer; for the light this also writes an on or off line to the
    // log.
    bool on = (this->*t.isOn)(status);
    this->*t.wasOn = on ? 1 : 0;
    unsigned char b;
    if (on) {
        b = static_cast<unsigned char>(s & t.offMask);
        logLine(t.offFormat, b, s);
    } else {
        b = static_cast<unsigned char>(s | t.bit);
        logLine(t.onFormat, b, s);
    }
    // Bytes after the command are zero; commandLength decides how many of them go out for the
    // chosen model.
    unsigned char report[kLongestReport] = {kReportId, b};
    int r = hid_write(hidDevice, report, commandLength(*this));
    // A failed write returns 0, the same as having no camera, and skips the pause and the status
    // read.
    if (r < 0) {
        logWriteFailure(NEMBREL_LOG_TOGGLE_FAILED);
        return 0;
    }
    if (t.readLine != nullptr) {
        logText(t.readLine);
    }
    msleep(t.pauseMs);
    // On success getStatus stores the new byte in status; on -1, status keeps the byte the command
    // was built from.
    if (getStatus() == -1) {
        logText(t.noStatus);
    } else {
        logLine(t.newStatusFormat, static_cast<unsigned>(status));
    }
    // On success the result is hid_write's count, not a fixed 1.
    return r;
}
#pragma GCC diagnostic pop

int CHIDWrapperJ::resume()
{
    if (hidDevice == nullptr) {
        return 0;
    }
    // Sets the freezed bit on top of the last status; with no camera it returns 0, otherwise 1
    // even when the write fails.
    unsigned char report[kLongestReport] = {kReportId, static_cast<unsigned char>((status & 0xFF) | kStatusFreezed)};
    if (hid_write(hidDevice, report, commandLength(*this)) < 0) {
        logWriteFailure(NEMBREL_LOG_RESUME_FAILED);
    }
    return 1;
}

int CHIDWrapperJ::writeFixedCode(const char *entryLine, unsigned char code)
{
    logText(entryLine);
    if (hidDevice == nullptr) {
        return 0;
    }
    unsigned char report[kLongestReport] = {kReportId, code};
    // Here the convention is 0 for success and 1 for a failed write; no camera also gives 0.
    if (hid_write(hidDevice, report, commandLength(*this)) < 0) {
        logText(NEMBREL_LOG_FIXED_CODE_FAILED);
        return 1;
    }
    return 0;
}

int CHIDWrapperJ::setFreeze()
{
    return writeFixedCode(NEMBREL_LOG_FREEZE_ENTRY, kCmdFreeze);
}
int CHIDWrapperJ::setUnfreeze()
{
    return writeFixedCode(NEMBREL_LOG_UNFREEZE_ENTRY, kCmdUnfreeze);
}
int CHIDWrapperJ::setSave()
{
    return writeFixedCode(NEMBREL_LOG_SAVE_ENTRY, kCmdSave);
}

int CHIDWrapperJ::setPowerOff()
{
    logText(NEMBREL_LOG_POWER_OFF_ENTRY);
    if (hidDevice == nullptr) {
        return 0;
    }
    // Null until discovery has chosen a model; the generic power-off code and the short report
    // length are used then.
    const nembrel_camera_model *m = chosenModel(*this);
    unsigned char report[kLongestReport] = {kReportId, m != nullptr ? m->power_off_code
                                                                    : static_cast<unsigned char>(kCmdPowerOff)};
    // The length comes from the model's own power-off length, not from commandLength.
    if (hid_write(hidDevice, report, m != nullptr ? m->power_off_length : size_t{kShortReportLength}) < 0) {
        logText(NEMBREL_LOG_POWER_OFF_FAILED);
        return 1;
    }
    return 0;
}
