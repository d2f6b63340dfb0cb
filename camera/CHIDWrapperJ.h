// The camera controller: all camera state of the library lives in its one instance gHIDWrapper.
// Its operations take no lock: the exports hold the controller lock around each of them, and
// whoever calls the operations directly (a test, a tool) makes one call at a time.
#ifndef NEMBREL_CHIDWRAPPERJ_H
#define NEMBREL_CHIDWRAPPERJ_H

#include <cstddef>

#include "NembrelHidapi.h"

#include "NembrelExport.h"
#include "Protocol.h"

struct CameraToggle;

// Frozen (docs/frozen.md): the class's name, its operations' names and signatures and its fields'
// order and types are exported and bound by callers.
class NEMBREL_API CHIDWrapperJ {
public:
    CHIDWrapperJ();

    // Discovery (the rule: Discovery.h): the camera's order number, 0 or -1.
    int init();

    // Connection and release.
    int selHIDDevice();
    int openDevice();
    int setPowerOn();
    int setExtended();
    int unselectHIDDevice();
    int unloadHID();

    // Status byte.
    int getStatus();
    int resetStatus();
    bool statusPower(short s);
    bool statusExtended(short s);
    bool statusZoom(short s);
    bool statusFreezed(short s);
    bool statusLight(short s);

    // Camera commands.
    int getSerialNumber(char *dst, int n);
    int toggleLight();
    int toggleZoom();
    int resume();
    int setFreeze();
    int setUnfreeze();
    int setSave();
    int setPowerOff();

    // The fields are the exported class's layout, which the host and the tool see: they all stay.
    // powerWasOn, lightWasOn, extendedWasOn and zoomWasOn are written and not read by the library;
    // isSomia and isPanasonic are set from the chosen model's record (the table of models).
    hid_device_info *devList = nullptr;   // owned: the last enumeration, released only by the next init
    hid_device_info *selDevice = nullptr; // borrowed from devList; null when no camera is chosen
    char serialNumber[256] = {};
    hid_device *hidDevice = nullptr;      // the open camera, or null
    short status = 0;                     // last status byte read, 0..255
    unsigned char powerWasOn = 0;
    unsigned char lightWasOn = 0;
    unsigned char extendedWasOn = 0;
    unsigned char zoomWasOn = 0;
    unsigned char isSomia = 0;
    unsigned char isPanasonic = 0;

private:
    __attribute__((visibility("hidden"))) int writeFixedCode(const char *entryLine, unsigned char code);
    __attribute__((visibility("hidden"))) void logWriteFailure(const char *format);
    __attribute__((visibility("hidden"))) int toggle(const CameraToggle &t);
};

// Frozen (docs/frozen.md): exported data.
extern NEMBREL_API CHIDWrapperJ gHIDWrapper;

// The layout callers of the exported gHIDWrapper read (docs/frozen.md): a moved or resized field
// fails the build here. P is a pointer's size, so the same offsets hold on 32 and 64 bits.
namespace nembrel_layout {
constexpr size_t P = sizeof(void *);
static_assert(offsetof(CHIDWrapperJ, devList) == 0, "frozen layout");
static_assert(offsetof(CHIDWrapperJ, selDevice) == P, "frozen layout");
static_assert(offsetof(CHIDWrapperJ, serialNumber) == 2 * P, "frozen layout");
static_assert(offsetof(CHIDWrapperJ, hidDevice) == 2 * P + 256, "frozen layout");
static_assert(offsetof(CHIDWrapperJ, status) == 3 * P + 256 && sizeof(short) == 2, "frozen layout");
static_assert(offsetof(CHIDWrapperJ, powerWasOn) == 3 * P + 258, "frozen layout");
static_assert(offsetof(CHIDWrapperJ, lightWasOn) == 3 * P + 259, "frozen layout");
static_assert(offsetof(CHIDWrapperJ, extendedWasOn) == 3 * P + 260, "frozen layout");
static_assert(offsetof(CHIDWrapperJ, zoomWasOn) == 3 * P + 261, "frozen layout");
static_assert(offsetof(CHIDWrapperJ, isSomia) == 3 * P + 262, "frozen layout");
static_assert(offsetof(CHIDWrapperJ, isPanasonic) == 3 * P + 263, "frozen layout");
static_assert(sizeof(CHIDWrapperJ) == 3 * P + 264, "frozen layout");
} // namespace nembrel_layout

#endif
