// The camera controller: all camera state of the library lives in its one instance gHIDWrapper.
// Its operations take no lock: the exports hold the controller lock around each of them, and
// whoever calls the operations directly (a test, a tool) makes one call at a time.
#ifndef NEMBREL_CHIDWRAPPERJ_H
#define NEMBREL_CHIDWRAPPERJ_H

#include "NembrelHidapi.h"

#include "NembrelExport.h"
#include "Protocol.h"

struct CameraToggle;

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

extern NEMBREL_API CHIDWrapperJ gHIDWrapper;

#endif
