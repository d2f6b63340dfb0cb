/*
 * Resets a loaded camera library through symbols looked up by name. findCameraLibrary fills a
 * CameraLibrary from a dlopen handle, and resetCameraLibrary passes resetLocked, with a Reset
 * record, to the library's own lock function so that the work runs inside that lock. Inside it,
 * the controller's handle and list go to the caller's release function, the log is closed, and a
 * freshly constructed controller is copied over the exported one. The record then carries a
 * duplicate of the new log's descriptor back out.
 */
#include "LibraryReset.h"

#include "CHIDWrapperJ.h"

#include <dlfcn.h>
#include <fcntl.h>

namespace {

constexpr const char *kController = "gHIDWrapper";
constexpr const char *kControllerConstructor = "_ZN12CHIDWrapperJC1Ev";
constexpr const char *kLogClose = "_ZN9LogFileUI5closeEPc";
constexpr const char *kLogStream = "fpLOGFILEUI";
constexpr const char *kLogProblem = "getLogProblem";
constexpr const char *kLocked = "withControllerLock";

// This is the argument resetLocked gets through the lock's void pointer; fd starts at -1 and
// returns the duplicated log descriptor.
struct Reset {
    const CameraLibrary *lib;
    void (*release)(hid_device *, hid_device_info *);
    int fd;
};

int resetLocked(void *arg)
{
    Reset &r = *static_cast<Reset *>(arg);
    const CameraLibrary &lib = *r.lib;
    r.release(lib.controller->hidDevice, lib.controller->devList);
    lib.controller->hidDevice = nullptr;
    lib.controller->devList = nullptr;
    lib.controller->selDevice = nullptr;
    char empty[1] = "";
    // closeLog takes a mutable char pointer, so the empty text sits in a writable one-byte array
    // rather than a literal.
    lib.closeLog(empty);
    // The exported constructor builds the new controller in this aligned raw storage, and the
    // result is then copy-assigned into the library's global controller.
    alignas(CHIDWrapperJ) unsigned char storage[sizeof(CHIDWrapperJ)];
    auto *fresh = reinterpret_cast<CHIDWrapperJ *>(storage);
    lib.construct(fresh);
    *lib.controller = *fresh;
    FILE *log = *lib.stream;
    // F_DUPFD_CLOEXEC gives the caller its own descriptor on the same log, not inherited across
    // exec.
    r.fd = log != nullptr ? fcntl(fileno(log), F_DUPFD_CLOEXEC, 0) : -1;
    return 0;
}

} // namespace

bool findCameraLibrary(void *handle, const char *name, CameraLibrary *out, char *why, size_t size)
{
    // Every export is looked up even after a miss, so all of out is written either way.
    out->controller = static_cast<CHIDWrapperJ *>(dlsym(handle, kController));
    out->construct = reinterpret_cast<void (*)(CHIDWrapperJ *)>(dlsym(handle, kControllerConstructor));
    out->closeLog = reinterpret_cast<int (*)(char *)>(dlsym(handle, kLogClose));
    out->stream = static_cast<FILE **>(dlsym(handle, kLogStream));
    out->problem = reinterpret_cast<const char *(*)()>(dlsym(handle, kLogProblem));
    out->locked = reinterpret_cast<int (*)(int (*)(void *), void *)>(dlsym(handle, kLocked));
    if (out->controller != nullptr && out->construct != nullptr && out->closeLog != nullptr && out->stream != nullptr &&
        out->problem != nullptr && out->locked != nullptr) {
        return true;
    }
    snprintf(why, size, "the camera library %s lacks the exports the kit resets it through (%s, %s, %s, %s, %s, %s)",
             name, kController, kControllerConstructor, kLogClose, kLogStream, kLogProblem, kLocked);
    return false;
}

bool resetCameraLibrary(const CameraLibrary &lib, void (*release)(hid_device *, hid_device_info *), int *logFd)
{
    Reset r{&lib, release, -1};
    // Any result other than resetLocked's 0 counts as not done; *logFd is still written, and stays
    // -1 if resetLocked never ran.
    const bool done = lib.locked(resetLocked, &r) == 0;
    *logFd = r.fd;
    return done;
}
