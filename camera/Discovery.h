// Discovery: which entry of the HID device list is the camera, and the order number init()
// gives for it. A pure function over the list: the library's init() calls it, and the tool's
// `list` is built with it, so both choose the same entry without the tool loading the library.
#ifndef NEMBREL_DISCOVERY_H
#define NEMBREL_DISCOVERY_H

#include "NembrelHidapi.h"

enum CameraModel { kNotCamera = 0, kPanasonic = 1, kSomia = 2 };

// Entries with a usage page below this are never chosen, whatever their ids: the camera's
// vendor-defined collection has a page of its own (0xFF00), while 0 is what a HID layer that
// reads no report descriptor reports.
constexpr unsigned short kMinUsagePage = 2;

// What init() adds to the position of a Somia camera, so that the host tells the models apart.
constexpr int kSomiaOrderOffset = 1000;

struct Discovery {
    const hid_device_info *entry = nullptr; // the chosen entry, or null
    CameraModel model = kNotCamera;         // its model
    int position = 0;                       // its position in the list, 1 for the head; 0 for none
    int count = 0;                          // the entries looked at: all of them when none is chosen
};

// The model whose vendor and product ids the entry carries, whatever its usage page.
CameraModel cameraIdentity(const hid_device_info *d);

// Walks the list from its head: the first entry with a camera's ids and a usage page of
// kMinUsagePage or more is chosen, and the walk ends there.
Discovery discoverCamera(const hid_device_info *list);

// init()'s result: 0 for an empty list (no HID device, or the enumeration failed), -1 for a list
// without a camera, else the camera's position, plus kSomiaOrderOffset for the Somia model.
int orderNumber(const Discovery &d);

// The model and position that a positive result of init() names; kNotCamera and 0 for the others.
CameraModel modelOfOrder(int order, int *position);

const char *modelName(CameraModel m);

#endif
