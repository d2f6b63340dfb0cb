// The virtual clock: the camera library's pauses are counted, not slept, so that the tests of a
// session with seconds of pauses take milliseconds. Other callers (a JVM in the same process)
// sleep for real.
#include "SimState.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <time.h>

#include <cstring>

using namespace simcam;

namespace {

const char *objectName(void *address)
{
    Dl_info info;
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    const char *base = strrchr(info.dli_fname, '/');
    return base != nullptr ? base + 1 : info.dli_fname;
}

bool isSanitizerRuntime(const char *name)
{
    return strncmp(name, "libtsan", 7) == 0 || strncmp(name, "libasan", 7) == 0 || strncmp(name, "libubsan", 8) == 0;
}

// Whether a nanosleep comes from the camera library. A sanitizer's runtime catches the call on
// its way here: then the caller is the first frame of the stack beyond that runtime.
bool calledFromCameraLibrary(void *caller)
{
    const char *name = objectName(caller);
    if (isSanitizerRuntime(name)) {
        void *frames[16];
        int n = backtrace(frames, 16);
        name = "";
        for (int i = 1; i < n; ++i) {
            const char *frame = objectName(frames[i]);
            if (!isSanitizerRuntime(frame) && strncmp(frame, "libsimcamera", 12) != 0) {
                name = frame;
                break;
            }
        }
    }
    return strncmp(name, "libNembrel", 10) == 0;
}

using NanosleepFn = int (*)(const struct timespec *, struct timespec *);

void countPause(Sim &s, unsigned long long ns)
{
    std::lock_guard<std::mutex> g(s.mu);
    s.pauses.push_back(Pause{ns});
    s.clockNs += ns;
    recordLine(s, "pause " + std::to_string(ns / 1000000ULL));
}

} // namespace

SIMCAM_API int nanosleep(const struct timespec *req, struct timespec *rem)
{
    static NanosleepFn real = reinterpret_cast<NanosleepFn>(dlsym(RTLD_NEXT, "nanosleep"));
    Sim &s = ready();
    if (!s.realSleep && req != nullptr && calledFromCameraLibrary(__builtin_return_address(0))) {
        countPause(s, static_cast<unsigned long long>(req->tv_sec) * 1000000000ULL +
                          static_cast<unsigned long long>(req->tv_nsec));
        return 0;
    }
    return real(req, rem);
}

// The camera library's own pause, msleep, which it exports and calls through its PLT, is taken
// over as well: loaded after the C library (dlopen with RTLD_GLOBAL, as nembrel-camera
// --simulate does), this library cannot come ahead of the C library's nanosleep, but does come
// ahead of the camera library's msleep. A call from anywhere else goes on to that msleep.
__attribute__((visibility("default"))) int msleep(unsigned long ms);
__attribute__((visibility("default"))) int msleep(unsigned long ms)
{
    using MsleepFn = int (*)(unsigned long);
    static MsleepFn next = reinterpret_cast<MsleepFn>(dlsym(RTLD_NEXT, "_Z6msleepm"));
    Sim &s = ready();
    if (!s.realSleep && calledFromCameraLibrary(__builtin_return_address(0))) {
        countPause(s, static_cast<unsigned long long>(ms) * 1000000ULL);
        return 1;
    }
    if (next != nullptr) {
        return next(ms);
    }
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
    return 1;
}

