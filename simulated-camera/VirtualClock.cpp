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

} // namespace

SIMCAM_API int nanosleep(const struct timespec *req, struct timespec *rem)
{
    static NanosleepFn real = reinterpret_cast<NanosleepFn>(dlsym(RTLD_NEXT, "nanosleep"));
    Sim &s = ready();
    if (!s.realSleep && req != nullptr && calledFromCameraLibrary(__builtin_return_address(0))) {
        std::lock_guard<std::mutex> g(s.mu);
        unsigned long long ns = static_cast<unsigned long long>(req->tv_sec) * 1000000000ULL +
                                static_cast<unsigned long long>(req->tv_nsec);
        s.pauses.push_back(Pause{ns});
        s.clockNs += ns;
        recordLine(s, "pause " + std::to_string(ns / 1000000ULL));
        return 0;
    }
    return real(req, rem);
}

