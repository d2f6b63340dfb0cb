/*
 * Loads the camera library once, binds each function the tool calls and two data exports by name,
 * and records where the library's log lies. loadCameraLibrary fills a static CameraLibrary through
 * lookUp, stopping at the first missing name, then asks describeLog for the log text while the log
 * is still open. Later calls return the same record.
 */
#include "CameraLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "HidLayer.h"
#include "LibraryFile.h"
#include "Printable.h"

namespace {

// Casts the dlsym result to the caller's pointer type; a missing name is printed, with a hint that
// the wrong library was given.
template <typename T> bool lookUp(void *lib, const char *name, T *out)
{
    void *p = dlsym(lib, name);
    if (p == nullptr) {
        std::fprintf(stderr, "nembrel-camera: the camera library has no '%s': is it libNembrel?\n", name);
        return false;
    }
    *out = reinterpret_cast<T>(p);
    return true;
}

} // namespace

void describeLog(const FILE *log, const char *problem, char *out, size_t n)
{
    if (n == 0) {
        return;
    }
    char shown[2 * PATH_MAX];
    if (log != nullptr) {
        // The file the library really writes, whatever name led to it.
        char link[64];
        char real[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(const_cast<FILE *>(log)));
        // readlink leaves no terminator, so one byte is kept for it; a failed read falls to the
        // branch that reports errno.
        ssize_t len = readlink(link, real, sizeof real - 1);
        if (len > 0) {
            real[len] = '\0';
            std::snprintf(out, n, "log: %s", printable(real, shown, sizeof shown));
        } else {
            std::snprintf(out, n, "log: open, but this system does not tell which file it is (%s)",
                          std::strerror(errno));
        }
        return;
    }
    if (problem != nullptr && problem[0] != '\0') {
        std::snprintf(out, n, "log: none (%s)", printable(problem, shown, sizeof shown));
    } else {
        std::snprintf(out, n, "log: none");
    }
}

const CameraLibrary *loadCameraLibrary()
{
    // Function statics make a successful load happen once per process; a failed load leaves loaded
    // false, so a later call loads again.
    static CameraLibrary lib;
    static bool loaded = false;
    if (loaded) {
        return &lib;
    }
    void *h = loadToolLibrary(ToolLibrary::kCamera, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        return nullptr;
    }
    // Receives the address of the library's exported FILE pointer, read through once below.
    FILE **log = nullptr;
    void *controller = nullptr;
    // The && chain stops at the first missing name, so at most one name is reported.
    bool ok = lookUp(h, "init", &lib.init) && lookUp(h, "selectDevice", &lib.selectDevice) &&
              lookUp(h, "openDevice", &lib.openDevice) && lookUp(h, "getStatus", &lib.getStatus) &&
              lookUp(h, "toggleLight", &lib.toggleLight) && lookUp(h, "toggleZoom", &lib.toggleZoom) &&
              lookUp(h, "resume", &lib.resume) && lookUp(h, "unselect", &lib.unselect) &&
              lookUp(h, NEMBREL_JNI_SYMBOL(freeze), &lib.freeze) &&
              lookUp(h, NEMBREL_JNI_SYMBOL(unfreeze), &lib.unfreeze) &&
              lookUp(h, NEMBREL_JNI_SYMBOL(save), &lib.save) &&
              lookUp(h, "gHIDWrapper", &controller) && lookUp(h, "fpLOGFILEUI", &log);
    if (!ok) {
        return nullptr;
    }
    lib.controller = static_cast<const CHIDWrapperJ *>(controller);
    if (verbose()) {
        hidLayer();  // names where the camera library's HID functions come from
    }
    // Why the library holds no log, in its own words; a library without the export gives none.
    using LogProblem = const char *(*)();
    LogProblem problem = reinterpret_cast<LogProblem>(dlsym(h, "getLogProblem"));
    // Asked right after loading, because unselect closes the log.
    describeLog(*log, problem != nullptr ? problem() : nullptr, lib.logPlace, sizeof lib.logPlace);
    // Set only after every lookup has succeeded.
    loaded = true;
    return &lib;
}
