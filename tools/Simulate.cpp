#include "Simulate.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BesideTool.h"
#include "ExitCodes.h"

// Where the simulated camera lies, relative to the tool's folder: installed (a private library
// folder) and in the build tree. Set by the build.
#ifndef NEMBREL_SIMCAMERA_INSTALLED
#define NEMBREL_SIMCAMERA_INSTALLED "../lib/nembrel/libsimcamera.so"
#endif
#ifndef NEMBREL_SIMCAMERA_BUILD
#define NEMBREL_SIMCAMERA_BUILD "../simulated-camera/libsimcamera.so"
#endif

namespace {

constexpr const char *kMarker = "NEMBREL_CAMERA_SIMULATED";

bool findSimulator(char *out, size_t n)
{
    return findBesideTool(NEMBREL_SIMCAMERA_INSTALLED, NEMBREL_SIMCAMERA_BUILD, out, n);
}

// Whether the HID functions this process calls are the simulated camera's: the library that
// defines the simulator's own control function must also be the one hid_enumerate resolves
// to. Asked of the loaded libraries, since the environment can be inherited from anywhere.
bool simulatorInPlace()
{
    void *control = dlsym(RTLD_DEFAULT, "simcam_reset");
    void *enumerate = dlsym(RTLD_DEFAULT, "hid_enumerate");
    Dl_info a;
    Dl_info b;
    return control != nullptr && enumerate != nullptr && dladdr(control, &a) != 0 &&
           dladdr(enumerate, &b) != 0 && a.dli_fbase == b.dli_fbase;
}

// The model this run was proven to simulate, or null.
const char *gSimulated = nullptr;

} // namespace

const char *simulatedModel() { return gSimulated; }

bool isSimulatedModel(const char *model)
{
    return std::strcmp(model, "panasonic") == 0 || std::strcmp(model, "somia") == 0;
}

int simulate(const char *model, char **argv)
{
    if (!isSimulatedModel(model)) {
        std::fprintf(stderr, "nembrel-camera: --simulate takes panasonic or somia\n");
        return kExitUsage;
    }
    // The marker holds the process id of the run that set it: execv keeps the id, so only our
    // own new run finds its id there, never a run that merely inherited the variable.
    char self[32];
    std::snprintf(self, sizeof self, "%ld", static_cast<long>(getpid()));
    const char *marker = std::getenv(kMarker);
    if (marker != nullptr && std::strcmp(marker, self) == 0) {
        const char *configured = std::getenv("SIMCAM");
        if (!simulatorInPlace() || configured == nullptr || std::strcmp(configured, model) != 0) {
            std::fprintf(stderr, "nembrel-camera: the simulated camera did not take the HID layer's place "
                                 "(the run again with LD_PRELOAD did not load it first); refusing to "
                                 "drive a real camera instead\n");
            return kExitNoSimulator;
        }
        unsetenv(kMarker);
        gSimulated = model;
        return kExitOk;
    }
    char lib[PATH_MAX];
    if (!findSimulator(lib, sizeof lib)) {
        std::fprintf(stderr, "nembrel-camera: the simulated camera (libsimcamera.so) was not found "
                             "beside the tool (looked in %s and %s, relative to the tool)\n",
                     NEMBREL_SIMCAMERA_INSTALLED, NEMBREL_SIMCAMERA_BUILD);
        return kExitNoSimulator;
    }
    char preload[2 * PATH_MAX];
    const char *old = std::getenv("LD_PRELOAD");
    int w = std::snprintf(preload, sizeof preload, "%s%s%s", lib,
                          old != nullptr && old[0] != '\0' ? ":" : "", old != nullptr ? old : "");
    if (w < 0 || static_cast<size_t>(w) >= sizeof preload) {
        std::fprintf(stderr, "nembrel-camera: LD_PRELOAD is too long to add the simulated camera\n");
        return kExitNoSimulator;
    }
    setenv("LD_PRELOAD", preload, 1);
    setenv("SIMCAM", model, 1);
    setenv(kMarker, self, 1);
    execv("/proc/self/exe", argv);
    std::perror("nembrel-camera: could not run itself again");
    return kExitNoSimulator;
}
