// `list`: the HID device list as the camera library's discovery sees it (Discovery.h, the same
// rule compiled into the tool, so that listing loads no library and writes no log).
#pragma once

#include "NembrelHidapi.h"

// Prints every entry of the list, marks the one discovery chooses with '*' and says why a
// camera entry is not chosen; gives an exit code. The list is not released.
int printDeviceList(const hid_device_info *list);

// `list`: enumerates the HID devices and prints them; returns an exit code.
int listDevices();
