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

// Loads libNembrel from the absolute path the build fixed (or --camera-library), never by a
// search, and looks up what the tool calls. Null after saying why on stderr. The library stays
// loaded for the rest of the process.
const CameraLibrary *loadCameraLibrary();

// "log: PATH" for the log the library holds open (the file it really is, named by the open
// descriptor), else "log: none (REASON)" with the library's own reason, or "log: none" when it
// gives none. problem is the library's getLogProblem() text, or null.
void describeLog(const FILE *log, const char *problem, char *out, size_t n);
