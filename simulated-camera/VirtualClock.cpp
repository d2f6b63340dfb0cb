// The virtual clock: the camera library's pauses are counted, not slept, so that the tests of a
// session with seconds of pauses take milliseconds.
//
// The library pauses only through its exported msleep, and its own calls of it go through the
// dynamic linker (readelf -r shows a JUMP_SLOT for it): the msleep here, loaded ahead of the
// library, takes the place of the library's for every caller. Nothing else in the process is
// touched unless a test asks (simcam_catch_sleeps).
#include "SimState.h"

#include "Sleep.h" // the library's msleep, declared once for both

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

using namespace simcam;

namespace {

constexpr unsigned long long kNsPerSecond = 1000000000ULL;

// Puts a pause on the clock; called with the lock held.
void pause(Sim &s, unsigned long long ns)
{
    s.pauses.push_back(Pause{ns});
    s.clockNs += ns;
    recordLine(s, "pause " + std::to_string(ns / 1000000ULL));
}

// Whether a sleep of the C library is caught: recorded (when it has a length) and counted,
// and not slept.
bool caught(const struct timespec *req)
{
    Sim &s = ready();
    std::lock_guard<std::mutex> g(s.mu);
    if (!s.catchSleeps) {
        return false;
    }
    ++s.caught;
    if (req != nullptr && req->tv_sec >= 0 && req->tv_nsec >= 0) {
        pause(s, static_cast<unsigned long long>(req->tv_sec) * kNsPerSecond +
                     static_cast<unsigned long long>(req->tv_nsec));
    }
    return true;
}

template <typename Fn> Fn next(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

int msleep(unsigned long ms)
{
    Sim &s = ready();
    if (s.realSleep) {
        struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        nanosleep(&ts, nullptr);
        return 1;
    }
    std::lock_guard<std::mutex> g(s.mu);
    pause(s, static_cast<unsigned long long>(ms) * 1000000ULL);
    return 1;
}

// The C library's sleeps, caught only while a test has asked for it: a pause that does not go
// through msleep shows up there.
SIMCAM_API int nanosleep(const struct timespec *req, struct timespec *rem)
{
    static auto real = next<int (*)(const struct timespec *, struct timespec *)>("nanosleep");
    return caught(req) ? 0 : real(req, rem);
}

SIMCAM_API int clock_nanosleep(clockid_t clock, int flags, const struct timespec *req, struct timespec *rem)
{
    static auto real = next<int (*)(clockid_t, int, const struct timespec *, struct timespec *)>("clock_nanosleep");
    // An absolute end has no length of its own: counted, not timed.
    return caught((flags & TIMER_ABSTIME) != 0 ? nullptr : req) ? 0 : real(clock, flags, req, rem);
}

SIMCAM_API int usleep(useconds_t us)
{
    static auto real = next<int (*)(useconds_t)>("usleep");
    struct timespec ts = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L};
    return caught(&ts) ? 0 : real(us);
}

SIMCAM_API unsigned sleep(unsigned seconds)
{
    static auto real = next<unsigned (*)(unsigned)>("sleep");
    struct timespec ts = {static_cast<time_t>(seconds), 0};
    return caught(&ts) ? 0 : real(seconds);
}
