#include "Simulate.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ExitCodes.h"
#include "HidLayer.h"
#include "LibraryFile.h"
#include "Printable.h"
#include "StandInCheck.h"
#include "CameraModels.h"

// How the simulated camera takes hidapi's place. It is loaded with dlopen and RTLD_GLOBAL before
// the camera library, which is linked with hidapi as an ordinary NEEDED dependency: the loader
// binds the camera library's calls to the first definition in the process-wide scope (the tool,
// its own NEEDED libraries, then RTLD_GLOBAL libraries in load order) before its own
// dependencies, and the tool is linked with no HID library, so the first hid_ functions are the
// simulated camera's. It also defines the camera library's pause, msleep, which makes the pauses
// virtual; the C library's nanosleep comes ahead of it and stays real.
// Not LD_PRELOAD with a run of the tool again: the loader splits that variable at spaces and
// colons, so a file of another user's named like the first part of our path would be loaded.

namespace {

// The model this run was proven to simulate, or null.
const char *gSimulated = nullptr;

} // namespace

const char *simulatedModel() { return gSimulated; }

bool isSimulatedModel(const char *model)
{
    return nembrel_camera_model_named(model) != 0;
}

int simulate(const char *model)
{
    if (!isSimulatedModel(model)) {
        std::fprintf(stderr, "nembrel-camera: --simulate takes " NEMBREL_CAMERA_NAMES_OR "\n");
        return kExitUsage;
    }
    // The simulated camera sets itself up from SIMCAM at its first call.
    setenv("SIMCAM", model, 1);
    void *sim = loadToolLibrary(ToolLibrary::kSimulator, RTLD_NOW | RTLD_GLOBAL);
    if (sim == nullptr) {
        return kExitNoSimulator;
    }
    void *control = dlsym(sim, "simcam_reset");
    Dl_info own;
    if (control == nullptr || dladdr(control, &own) == 0) {
        char file[printableRoom(256)];
        std::fprintf(stderr,
                     "nembrel-camera: %s is not the simulated camera (it has no simcam_reset); "
                     "refusing to drive a real camera instead\n",
                     printable(libraryFile(ToolLibrary::kSimulator), file, sizeof file));
        return kExitNoSimulator;
    }
    // Asked of the loader: whatever came first (a preloaded HID library) would win.
    StandInMiss miss;
    if (!standsInForHidLayer(own.dli_fbase, &miss)) {
        char shown[1024];
        const char *from = miss.from == nullptr ? "nowhere" : miss.from[0] != '\0' ? miss.from : "another library";
        std::fprintf(stderr,
                     "nembrel-camera: the simulated camera did not take the HID layer's place "
                     "(%s comes from %s); refusing to drive a real camera instead\n",
                     miss.name, printable(from, shown, sizeof shown));
        return kExitNoSimulator;
    }
    gSimulated = model;
    if (verbose()) {
        hidLayer();  // names where the HID functions come from
    }
    return kExitOk;
}
