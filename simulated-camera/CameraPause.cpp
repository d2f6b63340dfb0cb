// The camera library's pauses caught at its own msleep, for a process that loads the simulated
// camera after it started (dlopen with RTLD_GLOBAL, as the Java test kit does). There the C
// library comes first in the global scope, so the camera library's nanosleep is libc's and the
// virtual clock of VirtualClock.cpp never sees it. Its msleep, though, is an export of its own
// that it calls through its PLT, and the global scope is searched before the library itself:
// this definition takes its place. Where our nanosleep is the process's (LD_PRELOAD, or linked
// ahead of libNembrel.so), the real msleep runs and the pause is recorded there, as before.
#include "SimState.h"

#include <dlfcn.h>
#include <time.h>



using namespace simcam;

namespace {

// Whether the nanosleep the loader hands out to everybody is this library's.
bool nanosleepIsOurs()
{
    Dl_info ours;
    Dl_info global;
    void *found = dlsym(RTLD_DEFAULT, "nanosleep");
    return found != nullptr && dladdr(reinterpret_cast<void *>(&nanosleepIsOurs), &ours) != 0 &&
           dladdr(found, &global) != 0 && ours.dli_fbase == global.dli_fbase;
}

using MsleepFn = int (*)(unsigned long);

} // namespace

__attribute__((visibility("default"))) int msleep(unsigned long ms)
{
    static const bool throughNanosleep = nanosleepIsOurs();
    if (throughNanosleep) {
        static MsleepFn real = reinterpret_cast<MsleepFn>(dlsym(RTLD_NEXT, "_Z6msleepm"));
        if (real != nullptr) {
            return real(ms);
        }
    }
    Sim &s = ready();
    unsigned long long ns = static_cast<unsigned long long>(ms) * 1000000ULL;
    if (s.realSleep) {
        // clock_nanosleep: not caught by our nanosleep, and one sleep as the library's msleep.
        timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
        return 1;
    }
    std::lock_guard<std::mutex> g(s.mu);
    s.pauses.push_back(Pause{ns});
    s.clockNs += ns;
    recordLine(s, "pause " + std::to_string(ms));
    return 1;
}
