// The camera library, loaded only by the commands that drive the camera: loading it opens its
// log in the working directory, which --help, a usage error or a file's version must not do.
#pragma once

#include <cstddef>

#include "CHIDWrapperJ.h"
#include "Exports.h"

struct CameraLibrary {
    decltype(&::init) init;
    decltype(&::selectDevice) selectDevice;
    decltype(&::openDevice) openDevice;
    decltype(&::getStatus) getStatus;
    decltype(&::toggleLight) toggleLight;
    decltype(&::toggleZoom) toggleZoom;
    decltype(&::resume) resume;
    decltype(&::unselect) unselect;
    decltype(&NEMBREL_JNI(freeze)) freeze;
    decltype(&NEMBREL_JNI(unfreeze)) unfreeze;
    decltype(&NEMBREL_JNI(save)) save;
    const CHIDWrapperJ *controller; // the library's one controller, for its stored state
    char logPlace[4096];            // "log: PATH", or "log: none (why)", as found at loading
};

// Loads libNembrel (from the tool's RUNPATH) and looks up what the tool calls. Null after
// saying why on stderr. The library stays loaded for the rest of the process.
const CameraLibrary *loadCameraLibrary();

// Why no log could be opened as dir/HIDWrapperJ.log, as far as this user can tell.
void explainNoLog(const char *dir, char *out, size_t n);
