// The init-race script of realstack-driver: hosts calling init (and short sessions) while the
// camera is plugged in and pulled out, with the windows of hidapi that an unplug used to hit
// widened by stand-ins of libudev's and the C library's calls.
#include "driver.h"

namespace realstack {

namespace {

// ---- enumerations and opens racing removals (script init-race) ---------------------------
//
// Two host processes call init again and again, one of them also selecting, opening, reading the
// status, toggling the light and releasing whenever it finds the camera, while the driver plugs
// the camera in and pulls it out (kRaceCycles times, at a random moment 0 to 150 ms after its
// hidraw node appears). The hosts share their counts with the driver through anonymous shared
// memory; a host killed by a signal is counted and started again.
//
// Two windows in which an unplug used to kill the host are widened, so that an unplug meets them
// often rather than about once in 70 cycles: hidapi's read of a device's uevent during the
// enumeration (udev_device_get_sysattr_value, after which hidapi 0.13.1 passed the NULL of a
// device gone to strlen), and the first ioctl after hid_open_path's open (after which 0.13.1 wrote
// into the device it had freed). The stand-ins below, which the executable's definitions put
// ahead of libudev's and the C library's, pause before the real call while a race runs; the
// kernel, udev's data and hidapi stay the real ones. The library's own pauses (msleep) are not
// taken in the race, so that a host makes many calls per plug.

constexpr int kRaceCycles = 100;
constexpr long kMaxPluggedMs = 150;
constexpr long kWidenUs = 2000;
constexpr int kMaxCycles = 1000;

enum RaceCall { kInit, kSelect, kOpen, kStatus, kLight, kUnselect, kRaceCalls };
const char *const kRaceCallNames[kRaceCalls] = {"init",      "selectDevice", "openDevice",
                                                "getStatus", "toggleLight",  "unselect"};

struct RaceState {
    int racing;                  // the stand-ins widen their windows
    int stop;                    // the host ends its loop
    int cycle;                   // the plug cycle the driver is in
    long calls[kRaceCalls];      // calls made
    long unexpected[kRaceCalls]; // results outside the call's documented values
    long lastUnexpected[kRaceCalls];
    long inits[3];              // init's results: 0, -1, the camera's number
    long goneUevents;           // uevent reads that found the device gone (enumeration hit)
    long goneOpens;             // opens whose device went away before the first ioctl (open hit)
    int inCall[2];              // the call each host (enumerating, session) is in
    long crashesIn[kRaceCalls]; // hosts killed, by the call they were in
    unsigned char enumerationHit[kMaxCycles];
    unsigned char openHit[kMaxCycles];
};
RaceState *race = nullptr;

void markCycle(unsigned char *hits)
{
    int c = __atomic_load_n(&race->cycle, __ATOMIC_RELAXED);
    if (c >= 0 && c < kMaxCycles) {
        __atomic_store_n(&hits[c], 1, __ATOMIC_RELAXED);
    }
}

} // namespace

bool racing()
{
    return race != nullptr && __atomic_load_n(&race->racing, __ATOMIC_RELAXED) != 0;
}

} // namespace realstack

using realstack::count;
using realstack::kWidenUs;
using realstack::markCycle;
using realstack::pauseUs;
using realstack::race;
using realstack::racing;

struct udev_device;

// The stand-ins, exported from the executable (realstack/CMakeLists.txt) so that the libraries'
// calls bind to them first.
extern "C" const char *udev_device_get_sysattr_value(struct udev_device *device, const char *name)
{
    using Real = const char *(*)(struct udev_device *, const char *);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "udev_device_get_sysattr_value"));
    if (real == nullptr) {
        return nullptr;
    }
    bool widened = racing() && name != nullptr && strcmp(name, "uevent") == 0;
    if (widened) {
        pauseUs(kWidenUs);
    }
    const char *value = real(device, name);
    if (widened && value == nullptr) {
        count(&race->goneUevents);
        markCycle(race->enumerationHit);
    }
    return value;
}

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *argument = va_arg(ap, void *);
    va_end(ap);
    using Real = int (*)(int, unsigned long, ...);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioctl"));
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    // hidapi's first ioctl on a node it has just opened.
    bool widened = racing() && request == HIDIOCGRDESCSIZE;
    if (widened) {
        pauseUs(kWidenUs);
    }
    int r = real(fd, request, argument);
    if (widened && r < 0 && errno == ENODEV) {
        int saved = errno;
        count(&race->goneOpens);
        markCycle(race->openHit);
        errno = saved;
    }
    return r;
}

namespace realstack {

namespace {

int hostIndex = 0;

void entering(RaceCall call)
{
    __atomic_store_n(&race->inCall[hostIndex], static_cast<int>(call), __ATOMIC_RELAXED);
}

void expectIn(RaceCall call, long got, std::initializer_list<long> allowed)
{
    count(&race->calls[call]);
    for (long a : allowed) {
        if (got == a) {
            return;
        }
    }
    count(&race->unexpected[call]);
    __atomic_store_n(&race->lastUnexpected[call], got, __ATOMIC_RELAXED);
}

// A host: init in a loop, and with `sessions` a short session whenever it finds the camera.
// Each result must be one the host's documentation allows for a camera that may be gone at any
// moment.
long gRaceWritten = 2; // a toggle's result when written: the case's model's command report's length

[[noreturn]] void raceHost(long cameraNumber, bool sessions)
{
    hostIndex = sessions ? 1 : 0;
    while (__atomic_load_n(&race->stop, __ATOMIC_RELAXED) == 0) {
        entering(kInit);
        long r = init();
        expectIn(kInit, r, {0, -1, cameraNumber});
        count(&race->inits[r == 0 ? 0 : r == -1 ? 1 : 2]);
        if (!sessions || r != cameraNumber) {
            continue;
        }
        entering(kSelect);
        expectIn(kSelect, selectDevice(), {0, 1});
        entering(kOpen);
        expectIn(kOpen, openDevice(), {0, 1});
        entering(kStatus);
        long status = getStatus();
        count(&race->calls[kStatus]);
        if (status < -1 || status > 255) {
            count(&race->unexpected[kStatus]);
            __atomic_store_n(&race->lastUnexpected[kStatus], status, __ATOMIC_RELAXED);
        }
        entering(kLight);
        expectIn(kLight, toggleLight(), {0, gRaceWritten});
        entering(kUnselect);
        expectIn(kUnselect, unselect(), {0});
    }
    _exit(0);
}

// Two hosts at once: one that only enumerates, as a host does at every start and reconnect, and
// one that also drives the camera it finds.
struct RaceHost {
    pid_t pid;
    bool sessions;
};

pid_t startRaceHost(long cameraNumber, bool sessions)
{
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        raceHost(cameraNumber, sessions);
    }
    return pid;
}

// Counts a host that ended (a crash when a signal ended it) and starts another in its place.
void reapRaceHost(RaceHost *host, long cameraNumber, int cycle, int *crashes, bool restart)
{
    int st = 0;
    if (host->pid <= 0 || waitpid(host->pid, &st, restart ? WNOHANG : 0) != host->pid) {
        return;
    }
    if (WIFSIGNALED(st)) {
        ++*crashes;
        int call = __atomic_load_n(&race->inCall[host->sessions ? 1 : 0], __ATOMIC_RELAXED);
        count(&race->crashesIn[call]);
        printf("  %s host killed by signal %d (%s) in %s, cycle %d\n", host->sessions ? "session" : "enumerating",
               WTERMSIG(st), strsignal(WTERMSIG(st)), kRaceCallNames[call], cycle + 1);
    } else if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        check(false, "host ended with status 0x%x in cycle %d", st, cycle + 1);
    }
    host->pid = restart ? startRaceHost(cameraNumber, host->sessions) : -1;
}

// The first whole-session case of the same transport and model, for the session after the race.
std::string wholeSessionCase(const std::string &list, const Case &raced)
{
    for (const std::string &line : readLines(list)) {
        std::istringstream words(line);
        Case c;
        if ((words >> c.name >> c.transport >> c.model >> c.script) && c.name[0] != '#' &&
            c.transport == raced.transport && c.model == raced.model && c.script == "whole-session") {
            return c.name;
        }
    }
    return "";
}

} // namespace

void runRace(const Case &c, const std::string &cameraBinary)
{
    usb = c.transport == "usb";
    const nembrel_camera_model &model = *nembrel_camera_model_at(nembrel_camera_model_named(c.model.c_str()));
    long cameraNumber = 1 + model.order_offset;
    gRaceWritten = model.command_length;
    void *shared = mmap(nullptr, sizeof(RaceState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    check(shared != MAP_FAILED, "shared counters mapped");
    if (shared == MAP_FAILED) {
        return;
    }
    race = new (shared) RaceState();
    unsigned seed = static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid());
    if (const char *s = getenv("REALSTACK_SEED")) {
        seed = static_cast<unsigned>(strtoul(s, nullptr, 10));
    }
    srand(seed);
    printf("  %d plug cycles of the %s camera, each unplugged 0 to %ld ms after its node appears (seed %u)\n",
           kRaceCycles, c.model.c_str(), kMaxPluggedMs, seed);
    __atomic_store_n(&race->racing, 1, __ATOMIC_RELAXED);
    double t0 = now();
    int crashes = 0;
    RaceHost hosts[2] = {{startRaceHost(cameraNumber, false), false}, {startRaceHost(cameraNumber, true), true}};
    for (int cycle = 0; cycle < kRaceCycles && failures == 0; ++cycle) {
        __atomic_store_n(&race->cycle, cycle, __ATOMIC_RELAXED);
        Camera cam;
        cam.record = "race.rec";
        cam.start(cameraBinary, c.model.c_str(), c.options);
        if (!waitForHidraw(true)) {
            check(false, "cycle %d: the camera's node appeared", cycle + 1);
            cam.stop();
            break;
        }
        sleepMs(rand() % (kMaxPluggedMs + 1));
        cam.stop();
        if (!waitForHidraw(false)) {
            check(false, "cycle %d: the camera's node went away", cycle + 1);
        }
        for (RaceHost &h : hosts) {
            reapRaceHost(&h, cameraNumber, cycle, &crashes, true);
        }
    }
    __atomic_store_n(&race->stop, 1, __ATOMIC_RELAXED);
    for (RaceHost &h : hosts) {
        reapRaceHost(&h, cameraNumber, kRaceCycles - 1, &crashes, false);
    }
    __atomic_store_n(&race->racing, 0, __ATOMIC_RELAXED);
    double took = now() - t0;

    int enumerationHits = 0, openHits = 0;
    for (int i = 0; i < kRaceCycles; ++i) {
        enumerationHits += race->enumerationHit[i];
        openHits += race->openHit[i];
    }
    printf("  race took %.1f s (%.2f s a cycle)\n", took, took / kRaceCycles);
    printf("  init: %ld calls: %ld gave 0, %ld gave -1, %ld gave %ld\n", race->calls[kInit], race->inits[0],
           race->inits[1], race->inits[2], cameraNumber);
    for (int call = kSelect; call < kRaceCalls; ++call) {
        printf("  %s: %ld calls\n", kRaceCallNames[call], race->calls[call]);
    }
    printf("  unplugs that hit the enumeration: %d of %d cycles (%ld uevent reads found the device gone)\n",
           enumerationHits, kRaceCycles, race->goneUevents);
    printf("  unplugs that hit an open: %d of %d cycles (%ld opens lost the device before its first ioctl)\n", openHits,
           kRaceCycles, race->goneOpens);
    printf("  crashes: %d", crashes);
    for (int call = 0; call < kRaceCalls; ++call) {
        if (race->crashesIn[call] > 0) {
            printf(", %ld in %s", race->crashesIn[call], kRaceCallNames[call]);
        }
    }
    printf("\n");
    check(crashes == 0, "no host crashed (%d crashes in %d cycles)", crashes, kRaceCycles);
    for (int call = 0; call < kRaceCalls; ++call) {
        check(race->unexpected[call] == 0, "%s: every result documented (%ld not, the last %ld)", kRaceCallNames[call],
              race->unexpected[call], race->lastUnexpected[call]);
    }
    check(enumerationHits > 0, "an unplug met an enumeration");

    // Plugged in once more: a whole session as the host's first after the race, in a process and
    // a log of its own.
    std::string after = wholeSessionCase(gData + "/cases", c);
    check(!after.empty(), "a whole-session case for %s %s", c.transport.c_str(), c.model.c_str());
    if (!after.empty()) {
        std::string text;
        int rc = runTool("mkdir -p after && cd after && " + gSelf + " " + after + " --camera " + gCamera +
                             " --gadget " + gGadget + " --data " + gData,
                         "after|", &text);
        check(rc == 0, "the whole session (%s) after the last replug passed", after.c_str());
    }
}

} // namespace realstack
