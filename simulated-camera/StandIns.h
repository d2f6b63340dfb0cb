// What the simulated camera stands in for when it comes first in the process-wide scope: the
// hidapi functions the camera library calls, by the names this build gives them
// (third_party/hidapi/NembrelHidapi.h), and the library's own pause, msleep (mangled: it is a C++
// function), which keeps its pauses virtual. Whoever puts the simulated camera in place (the tool's
// --simulate, the Java test kit) checks that each of these resolves to it before a camera library
// is driven, never a real camera instead.
#ifndef SIMCAMERA_STAND_INS_H
#define SIMCAMERA_STAND_INS_H

#include "NembrelHidapi.h"

constexpr const char *kSimcamStandIns[] = {NEMBREL_HID_SYMBOL(hid_enumerate),
                                           NEMBREL_HID_SYMBOL(hid_free_enumeration),
                                           NEMBREL_HID_SYMBOL(hid_open_path),
                                           NEMBREL_HID_SYMBOL(hid_set_nonblocking),
                                           NEMBREL_HID_SYMBOL(hid_write),
                                           NEMBREL_HID_SYMBOL(hid_read),
                                           NEMBREL_HID_SYMBOL(hid_close),
                                           NEMBREL_HID_SYMBOL(hid_error),
                                           "_Z6msleepm"};

#endif
