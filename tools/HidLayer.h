// The HID functions the tool calls itself: the device list for `list`, and the HID layer's
// error text when a camera does not open.
#pragma once

#include "NembrelHidapi.h"

struct HidLayer {
    hid_device_info *(*enumerate)(unsigned short vendorId, unsigned short productId);
    void (*freeEnumeration)(hid_device_info *devices);
    const wchar_t *(*error)(hid_device *device);
};

// The HID functions as the camera library's calls reach them: a simulated camera's when one
// comes first in the process (preloaded, or loaded by --simulate), else the camera library's
// hidapi (ToolPaths.h), under the names this build gives them. Null after saying why on stderr.
const HidLayer *hidLayer();
