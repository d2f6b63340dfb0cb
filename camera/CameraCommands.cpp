// The camera controller's commands: the toggles, freeze, unfreeze, save, resume, power off and
// the serial number.
#include <cstdio>
#include <cstring>

#include "CHIDWrapperJ.h"
#include "CameraModels.h"
#include "ControllerModel.h"
#include "LogFileUI.h"
#include "LogLine.h"
#include "Sleep.h"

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

const CameraToggle kLight = {"toggleLight()  ... ",
                             &CHIDWrapperJ::lightWasOn,
                             &CHIDWrapperJ::statusLight,
                             kStatusLight,
                             kLightOffMask,
                             "  toggleLight()  ... Write Light off (0x%02X). Curr Status = 0x%02x",
                             "  toggleLight()  ... Write Light On (0x%02X). Curr Status = 0x%02x",
                             "  toggleLight()  ... Read status",
                             1000,
                             "toggleLight() - Could not read HID status!",
                             "toggleLight()  - New status : 0x%02x"};
const CameraToggle kZoom = {"  toggleZoom() ...",
                            &CHIDWrapperJ::zoomWasOn,
                            &CHIDWrapperJ::statusZoom,
                            kStatusZoom,
                            kZoomOffMask,
                            "...  Write Zoom off (0x%02x). Curr Status = 0x%02x",
                            "...  Write Zoom on (0x%02x).  Curr Status = 0x%02x",
                            nullptr,
                            800,
                            "toggleZoom() - Could not read HID status!",
                            "toggleZoom() - New status : 0x%02x"};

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
    logText(t.entry);
    if (hidDevice == nullptr) {
        return 0;
    }
    unsigned s = static_cast<unsigned>(status) & 0xFF;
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
    unsigned char report[kLongestReport] = {kReportId, b};
    int r = hid_write(hidDevice, report, commandLength(*this));
    if (r < 0) {
        logWriteFailure("  Write FAILED! Error reported was: %s");
        return 0;
    }
    if (t.readLine != nullptr) {
        logText(t.readLine);
    }
    msleep(t.pauseMs);
    if (getStatus() == -1) {
        logText(t.noStatus);
    } else {
        logLine(t.newStatusFormat, static_cast<unsigned>(status));
    }
    return r;
}
#pragma GCC diagnostic pop

int CHIDWrapperJ::resume()
{
    if (hidDevice == nullptr) {
        return 0;
    }
    unsigned char report[kLongestReport] = {kReportId, static_cast<unsigned char>((status & 0xFF) | kStatusFreezed)};
    if (hid_write(hidDevice, report, commandLength(*this)) < 0) {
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
    unsigned char report[kLongestReport] = {kReportId, code};
    if (hid_write(hidDevice, report, commandLength(*this)) < 0) {
        logText(" - FAILED");
        return 1;
    }
    return 0;
}

int CHIDWrapperJ::setFreeze()
{
    return writeFixedCode("setFreeze   ...", kCmdFreeze);
}
int CHIDWrapperJ::setUnfreeze()
{
    return writeFixedCode("setUnfreeze   ...", kCmdUnfreeze);
}
int CHIDWrapperJ::setSave()
{
    return writeFixedCode("setSave   ...", kCmdSave);
}

int CHIDWrapperJ::setPowerOff()
{
    logText("setPowerOff()   ...");
    if (hidDevice == nullptr) {
        return 0;
    }
    const nembrel_camera_model *m = chosenModel(*this);
    unsigned char report[kLongestReport] = {kReportId, m != nullptr ? m->power_off_code
                                                                    : static_cast<unsigned char>(kCmdPowerOff)};
    if (hid_write(hidDevice, report, m != nullptr ? m->power_off_length : size_t{kShortReportLength}) < 0) {
        logText("setPowerOff(): - write FAILED");
        return 1;
    }
    return 0;
}
