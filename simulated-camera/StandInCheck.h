// The one check that the simulated camera really stands in for the HID layer: each stand-in of
// StandIns.h, looked up in the process-wide scope (where a camera library loaded from now on
// binds), must come from the simulated camera's own object. The tool's --simulate and the Java
// test kit both ask it before a camera library is driven.
#ifndef SIMCAMERA_STAND_IN_CHECK_H
#define SIMCAMERA_STAND_IN_CHECK_H

#include <dlfcn.h>

#include "StandIns.h"

// The first stand-in that does not resolve to the simulated camera: its name, and the file of the
// object it resolves to ("" when that is not known; null when it resolves to nothing).
struct StandInMiss {
    const char *name = nullptr;
    const char *from = nullptr;
};

// Whether every stand-in resolves to the object loaded at simBase; if not, which one does not.
inline bool standsInForHidLayer(const void *simBase, StandInMiss *miss)
{
    for (const char *name : kSimcamStandIns) {
        void *f = dlsym(RTLD_DEFAULT, name);
        Dl_info info;
        bool known = f != nullptr && dladdr(f, &info) != 0;
        if (!known || info.dli_fbase != simBase) {
            miss->name = name;
            miss->from = f == nullptr ? nullptr : known && info.dli_fname != nullptr ? info.dli_fname : "";
            return false;
        }
    }
    return true;
}

#endif
