// What the simulated camera stands in for when it comes first in the process-wide scope: the
// hidapi functions the camera library calls, and the library's own pause, msleep (mangled: it is
// a C++ function), which keeps its pauses virtual. Whoever puts the simulated camera in place
// (the tool's --simulate, the Java test kit) checks that each of these resolves to it before a
// camera library is driven, never a real camera instead.
#ifndef SIMCAMERA_STAND_INS_H
#define SIMCAMERA_STAND_INS_H

constexpr const char *kSimcamStandIns[] = {"hid_enumerate", "hid_free_enumeration", "hid_open_path",
                                            "hid_set_nonblocking", "hid_write", "hid_read",
                                            "hid_close", "hid_error", "_Z6msleepm"};

#endif
