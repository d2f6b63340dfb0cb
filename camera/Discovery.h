// Discovery: which entry of the HID device list is the camera, and the order number init()
// gives for it. A pure function over the list: the library's init() calls it, and the tool's
// `list` is built with it, so both choose the same entry without the tool loading the library.
#ifndef NEMBREL_DISCOVERY_H
#define NEMBREL_DISCOVERY_H

#include "NembrelHidapi.h"

#include "CameraModels.h"

// A model's number: its row in the table of models (CameraModels.h) plus 1.
enum CameraModel { kNotCamera = 0, NEMBREL_CAMERA_MODEL_ENUMERATORS };

struct Discovery {
    const hid_device_info *entry = nullptr; // the chosen entry, or null
    CameraModel model = kNotCamera;         // its model
    int position = 0;                       // its position in the list, 1 for the head; 0 for none
    int count = 0;                          // the entries looked at: all of them when none is chosen
};

// The model whose vendor and product ids the entry carries, whatever its usage page.
CameraModel cameraIdentity(const hid_device_info *d);

// The model's record in the table, or null for kNotCamera.
const nembrel_camera_model *cameraRecord(CameraModel m);

// Whether an entry of the model's ids has a usage page the model's rule lets discovery choose.
bool usablePage(CameraModel m, unsigned short usagePage);

// Walks the list from its head: the first entry with a camera's ids and a usage page its model's
// rule allows is chosen, and the walk ends there.
Discovery discoverCamera(const hid_device_info *list);

// init()'s result: 0 for an empty list (no HID device, or the enumeration failed), -1 for a list
// without a camera, else the camera's position plus its model's order offset.
int orderNumber(const Discovery &d);

// The model and position that a positive result of init() names (the model of the largest
// offset below it); kNotCamera and 0 for the others.
CameraModel modelOfOrder(int order, int *position);

const char *modelName(CameraModel m);

#endif
