// The unplug-soak script of realstack-driver: cycle after cycle a whole session and one during
// which the camera is pulled out at any moment.
#include "session-table.h"

namespace realstack {

namespace {

// ---- unplugs at any moment of a session (script unplug-soak) -----------------------------
//
// Cycle after cycle the gadget camera is plugged in, a host runs a whole session (every result
// as with the camera there), then another session during which the camera is pulled out; that
// host goes on calling as a host would, since it does not know, to the end of the session table
// (unselect and unloadHID). The next cycle plugs the camera back in, and its whole session must
// find and drive it. The models alternate, the first the case's. Half the cycles pull the camera
// out at a moment drawn uniformly over the whole session's length; since most calls take a few
// milliseconds when the pauses are virtual, the draw seldom meets the short ones, so the other
// half pull it out right before each call of the table in turn.
//
// The log closes at the first unselect for the rest of a process, so one process cannot show
// both the log of every session and what many sessions leave behind: the even cycles' sessions
// run in one host that lives through the whole soak (its descriptors and resident memory are
// read after each of its cycles), the odd cycles' in a fresh host per session (its log lines
// checked: whole, stamped, the last "Close logfile.").
//
// REALSTACK_SOAK_CYCLES (default 100) sets the cycles, REALSTACK_SEED the draws, and
// REALSTACK_SOAK_PAUSES=real makes the library's pauses real ones; by default they are counted
// on the soak's clock and not slept.

constexpr int kMaxSoakCycles = 5000;
constexpr double kCallBoundMs = 2000; // a call's time beyond the pauses it takes
constexpr long kRssGrowthKb = 1024;

struct SoakCall {
    long calls;
    long unexpected;
    long lastUnexpected;
    long goneResults[kMostGone]; // results of the unplugged sessions, by the row's gone[]
    long hits;                   // unplugs while the call ran (a moment drawn)
    long before;                 // unplugs right before it (each call in turn)
    double maxMs;                // the longest call, pauses taken included
    unsigned long maxPausedMs;   // its most pauses asked for in one call
};

enum SoakCommand { kSoakWhole = 1, kSoakUnplugged, kSoakMeasure, kSoakQuit };

struct SoakState {
    long cameraNumber;
    long writtenLength;               // a toggle's result when written
    int command, commandSeq, doneSeq; // to the long-lived host
    int inCall;                       // the row the host is in, -1 between calls
    int unplugBefore;                 // the host waits before this row until the camera is gone
    int waiting, goOn;
    int cycle;
    long failures;
    long hitsBetween; // unplugs between two calls
    long hitsAfter;   // the session was over before the moment drawn
    SoakCall rows[kSessionCalls];
    int measured;
    int fds[kMaxSoakCycles];
    long rssKb[kMaxSoakCycles];
};
SoakState *soak = nullptr;

long resultWanted(long r)
{
    return r == kCameraNumber ? soak->cameraNumber : r == kWritten ? soak->writtenLength : r;
}

// One session of the soak in this process, every row of the session table.
void soakSession(bool whole)
{
    for (size_t i = 0; i < kSessionCalls; ++i) {
        const SessionCall &row = kSession[i];
        SoakCall &counts = soak->rows[i];
        if (!whole && soak->unplugBefore == static_cast<int>(i)) {
            __atomic_store_n(&soak->waiting, 1, __ATOMIC_RELEASE);
            while (__atomic_load_n(&soak->goOn, __ATOMIC_ACQUIRE) == 0) {
                pauseUs(500);
            }
        }
        __atomic_store_n(&soak->inCall, static_cast<int>(i), __ATOMIC_RELAXED);
        pausedMs = 0;
        double t0 = now();
        long got = row.call();
        double ms = (now() - t0) * 1000;
        __atomic_store_n(&soak->inCall, -1, __ATOMIC_RELAXED);
        count(&counts.calls);
        bool allowed = false;
        if (whole) {
            allowed = got == resultWanted(row.whole);
        } else {
            for (int k = 0; k < row.goneCount; ++k) {
                if (got == resultWanted(row.gone[k])) {
                    allowed = true;
                    count(&counts.goneResults[k]);
                }
            }
        }
        double bound = (virtualPauses ? 0.0 : static_cast<double>(pausedMs)) + kCallBoundMs;
        bool inTime = pausedMs <= row.pauseMs && ms <= bound;
        if (!allowed || !inTime) {
            count(&soak->failures);
            count(&counts.unexpected);
            __atomic_store_n(&counts.lastUnexpected, got, __ATOMIC_RELAXED);
            printf("  FAIL cycle %d, %s session: %s = %ld, %.0f ms, pauses %lu ms (at most %lu + %.0f ms)\n",
                   soak->cycle + 1, whole ? "whole" : "unplugged", kHostSession[i].name, got, ms, pausedMs, row.pauseMs,
                   kCallBoundMs);
        }
        // One host at a time: plain stores will do for the maxima.
        counts.maxMs = ms > counts.maxMs ? ms : counts.maxMs;
        counts.maxPausedMs = pausedMs > counts.maxPausedMs ? pausedMs : counts.maxPausedMs;
    }
}

// This process's open descriptors and resident memory, after its cycle.
void soakMeasure()
{
    int fds = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (struct dirent *e = readdir(d)) {
            fds += e->d_name[0] != '.' ? 1 : 0;
        }
        closedir(d);
        --fds; // the directory's own
    }
    long rss = -1;
    for (const std::string &l : readLines("/proc/self/status")) {
        if (l.compare(0, 6, "VmRSS:") == 0) {
            rss = strtol(l.c_str() + 6, nullptr, 10);
        }
    }
    int i = soak->measured;
    if (i < kMaxSoakCycles) {
        soak->fds[i] = fds;
        soak->rssKb[i] = rss;
        soak->measured = i + 1;
    }
}

[[noreturn]] void soakHost()
{
    int seen = 0;
    for (;;) {
        int seq = __atomic_load_n(&soak->commandSeq, __ATOMIC_ACQUIRE);
        if (seq == seen) {
            pauseUs(500);
            continue;
        }
        seen = seq;
        int command = soak->command;
        if (command == kSoakQuit) {
            _exit(0);
        }
        if (command == kSoakMeasure) {
            soakMeasure();
        } else {
            soakSession(command == kSoakWhole);
        }
        __atomic_store_n(&soak->doneSeq, seq, __ATOMIC_RELEASE);
    }
}

pid_t startSoakHost()
{
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        soakHost();
    }
    return pid;
}

// A host ended: a crash when a signal ended it, in the call it was in.
void reportHostEnd(int st, bool longLived)
{
    int call = __atomic_load_n(&soak->inCall, __ATOMIC_RELAXED);
    const char *in = call >= 0 ? kHostSession[call].name : "between calls";
    if (WIFSIGNALED(st)) {
        check(false, "cycle %d: the %s host was killed by signal %d (%s) in %s", soak->cycle + 1,
              longLived ? "long-lived" : "fresh", WTERMSIG(st), strsignal(WTERMSIG(st)), in);
    } else if (!WIFEXITED(st) || WEXITSTATUS(st) != 0 || longLived) {
        check(false, "cycle %d: the %s host ended with status 0x%x in %s", soak->cycle + 1,
              longLived ? "long-lived" : "fresh", st, in);
    }
}

// The sessions' log lines since *offset: each whole (the file ends with a newline) and stamped
// ("Sun Dec 13 08:43:50 2026" and a tab), the last "Close logfile.". A trim (the log past its
// limit) starts the reading again from the top.
void checkSoakLog(long *offset)
{
    std::ifstream in("HIDWrapperJ.log", std::ios::binary);
    in.seekg(0, std::ios::end);
    long size = static_cast<long>(in.tellg());
    if (size < *offset) {
        *offset = 0;
    }
    in.seekg(*offset);
    std::string text(static_cast<size_t>(size - *offset), '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    *offset = size;
    if (!in || text.empty() || text.back() != '\n') {
        check(false, "cycle %d: the session's log lines end with a newline (%zu bytes)", soak->cycle + 1, text.size());
        return;
    }
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line)) {
        const char *s = line.c_str();
        bool stamped = line.size() >= 25 && s[3] == ' ' && s[7] == ' ' && s[10] == ' ' && s[13] == ':' &&
                       s[16] == ':' && s[19] == ' ' && s[24] == '\t';
        for (int d : {9, 11, 12, 14, 15, 17, 18, 20, 21, 22, 23}) {
            stamped = stamped && line.size() > 24 && s[d] >= '0' && s[d] <= '9';
        }
        // Two of the log's texts end in a line break of their own, which leaves an empty line
        // behind theirs (the expected logs have it too).
        bool breakOfText = line.empty() && last.size() >= 25 &&
                           (last.compare(25, std::string::npos, "unable to open device") == 0 || last.back() == '\r');
        if (!stamped && !breakOfText) {
            check(false, "cycle %d: a log line whole and stamped: \"%s\" (after \"%s\")", soak->cycle + 1, s,
                  last.c_str());
        }
        last = line;
    }
    if (last.size() < 25 || last.compare(25, std::string::npos, "Close logfile.") != 0) {
        check(false, "cycle %d: the session's log closed (its last line \"%s\")", soak->cycle + 1, last.c_str());
    }
}

struct SoakHosts {
    pid_t longLived = -1;
    int seq = 0;
    long logOffset = 0;
};

// Runs one session in the long-lived host or a fresh one; with unplugAtMs >= 0 pulls the camera
// out that long after the session began, with unplugBefore >= 0 right before that row's call
// (the host waits until the camera is gone). Gives the session's length in ms.
double soakRun(SoakHosts *hosts, bool longLived, bool whole, long unplugAtMs, int unplugBefore, Camera *cam)
{
    pid_t fresh = -1;
    soak->unplugBefore = unplugBefore;
    soak->waiting = 0;
    soak->goOn = 0;
    if (longLived) {
        soak->command = whole ? kSoakWhole : kSoakUnplugged;
        __atomic_store_n(&soak->commandSeq, ++hosts->seq, __ATOMIC_RELEASE);
    } else {
        fflush(stdout);
        fresh = fork();
        if (fresh == 0) {
            soakSession(whole);
            _exit(0);
        }
    }
    double t0 = now();
    bool unplugged = whole;
    for (;;) {
        if (!unplugged && unplugBefore >= 0 && __atomic_load_n(&soak->waiting, __ATOMIC_ACQUIRE) != 0) {
            count(&soak->rows[unplugBefore].before);
            cam->stop();
            if (!waitForHidraw(false)) {
                check(false, "cycle %d: the camera's node went away", soak->cycle + 1);
            }
            unplugged = true;
            __atomic_store_n(&soak->goOn, 1, __ATOMIC_RELEASE);
        }
        if (!unplugged && unplugBefore < 0 && (now() - t0) * 1000 >= static_cast<double>(unplugAtMs)) {
            int call = __atomic_load_n(&soak->inCall, __ATOMIC_RELAXED);
            count(call >= 0 ? &soak->rows[call].hits : &soak->hitsBetween);
            cam->stop();
            unplugged = true;
        }
        int st = 0;
        if (longLived) {
            if (__atomic_load_n(&soak->doneSeq, __ATOMIC_ACQUIRE) == hosts->seq) {
                break;
            }
            if (waitpid(hosts->longLived, &st, WNOHANG) == hosts->longLived) {
                reportHostEnd(st, true);
                hosts->longLived = startSoakHost();
                break;
            }
        } else if (waitpid(fresh, &st, WNOHANG) == fresh) {
            reportHostEnd(st, false);
            break;
        }
        pauseUs(1000);
    }
    double length = (now() - t0) * 1000;
    if (!unplugged) {
        count(&soak->hitsAfter);
        cam->stop();
    }
    if (!longLived) {
        checkSoakLog(&hosts->logOffset);
    }
    return length;
}

// The least-squares slope of values over their index.
double slope(const long *values, int n)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        sx += i;
        sy += static_cast<double>(values[i]);
        sxx += static_cast<double>(i) * i;
        sxy += static_cast<double>(i) * static_cast<double>(values[i]);
    }
    double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d : 0;
}

} // namespace

int soakCycles()
{
    const char *s = getenv("REALSTACK_SOAK_CYCLES");
    long n = s != nullptr ? strtol(s, nullptr, 10) : 100;
    return n < 2 ? 2 : n > kMaxSoakCycles ? kMaxSoakCycles : static_cast<int>(n);
}

void runSoak(const Case &c, const std::string &gadgetBinary)
{
    usb = c.transport == "usb";
    int cycles = soakCycles();
    const char *pauses = getenv("REALSTACK_SOAK_PAUSES");
    virtualPauses = pauses == nullptr || strcmp(pauses, "real") != 0;
    void *shared = mmap(nullptr, sizeof(SoakState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    check(shared != MAP_FAILED, "shared counters mapped");
    if (shared == MAP_FAILED) {
        return;
    }
    soak = new (shared) SoakState();
    unsigned seed = static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid());
    if (const char *s = getenv("REALSTACK_SEED")) {
        seed = static_cast<unsigned>(strtoul(s, nullptr, 10));
    }
    srand(seed);
    int first = nembrel_camera_model_named(c.model.c_str()) - 1;
    printf("  %d cycles, the models alternating, the library's pauses %s (seed %u)\n", cycles,
           virtualPauses ? "virtual" : "real", seed);
    SoakHosts hosts;
    hosts.longLived = startSoakHost();
    double t0 = now();
    int modelCycles[NEMBREL_CAMERA_MODEL_COUNT] = {};
    int inTurn = 0;
    for (int cycle = 0; cycle < cycles && failures == 0 && soak->failures == 0; ++cycle) {
        soak->cycle = cycle;
        int m = (first + cycle) % NEMBREL_CAMERA_MODEL_COUNT;
        const nembrel_camera_model &model = nembrel_camera_models[m];
        ++modelCycles[m];
        soak->cameraNumber = 1 + model.order_offset;
        soak->writtenLength = model.command_length;
        Camera cam;
        cam.record = "soak.rec";
        cam.start(gadgetBinary, model.name, c.options);
        if (waitForCamera(model.vendor, model.product, true, false).empty()) {
            check(false, "cycle %d: the %s camera plugged in", cycle + 1, model.name);
            cam.stop();
            break;
        }
        // Over eight cycles each model meets either host and either kind of unplug.
        bool longLived = (cycle / 2) % 2 == 0;
        bool drawn = (cycle / 4) % 2 == 0;
        double whole = soakRun(&hosts, longLived, true, -1, -1, &cam);
        // Drawn for every cycle, so that a seed gives the same moments whichever kinds run.
        long unplugAt = rand() % (static_cast<long>(whole) + 1);
        int unplugBefore = drawn ? -1 : inTurn++ % static_cast<int>(kSessionCalls);
        long before = __atomic_load_n(&soak->failures, __ATOMIC_RELAXED);
        soakRun(&hosts, longLived, false, drawn ? unplugAt : -1, unplugBefore, &cam);
        if (!waitForHidraw(false)) {
            check(false, "cycle %d: the camera's node went away", cycle + 1);
        }
        if (longLived) {
            soak->command = kSoakMeasure;
            __atomic_store_n(&soak->commandSeq, ++hosts.seq, __ATOMIC_RELEASE);
            while (__atomic_load_n(&soak->doneSeq, __ATOMIC_ACQUIRE) != hosts.seq) {
                pauseUs(500);
            }
        }
        int n = soak->measured;
        char when[64];
        if (drawn) {
            snprintf(when, sizeof when, "at %ld ms", unplugAt);
        } else {
            snprintf(when, sizeof when, "before %s", kHostSession[unplugBefore].name);
        }
        printf("  cycle %d %s: whole session %.0f ms, unplugged %s%s%s\n", cycle + 1, model.name, whole, when,
               longLived ? "" : " (fresh hosts)", soak->failures != before ? " FAILED" : "");
        if (longLived && n > 0) {
            printf("    long-lived host: %d descriptors, %ld kB resident\n", soak->fds[n - 1], soak->rssKb[n - 1]);
        }
    }
    double took = now() - t0;
    soak->command = kSoakQuit;
    __atomic_store_n(&soak->commandSeq, ++hosts.seq, __ATOMIC_RELEASE);
    int st = 0;
    waitpid(hosts.longLived, &st, 0);

    int done = soak->cycle + 1;
    printf("  soak: %d cycles (", done);
    for (int m = 0; m < NEMBREL_CAMERA_MODEL_COUNT; ++m) {
        printf("%s%d %s", m > 0 ? ", " : "", modelCycles[m], nembrel_camera_models[m].name);
    }
    printf("), %.1f s, %.2f s a cycle, pauses %s\n", took, took / done, virtualPauses ? "virtual" : "real");
    printf("  %-20s %7s %6s %6s  %-28s %9s %9s\n", "call", "calls", "during", "before", "results unplugged", "max ms",
           "paused");
    for (size_t i = 0; i < kSessionCalls; ++i) {
        const SessionCall &row = kSession[i];
        const SoakCall &k = soak->rows[i];
        std::string results;
        for (int g = 0; g < row.goneCount; ++g) {
            std::string result = row.gone[g] == kCameraNumber ? "number"
                                 : row.gone[g] == kWritten    ? "written"
                                                              : std::to_string(row.gone[g]);
            results += (g > 0 ? ", " : "") + result + ": " + std::to_string(k.goneResults[g]);
        }
        printf("  %-20s %7ld %6ld %6ld  %-28s %9.0f %9lu\n", kHostSession[i].name, k.calls, k.hits, k.before,
               results.c_str(), k.maxMs, k.maxPausedMs);
    }
    printf("  unplugs between two calls: %ld; after the session was over: %ld\n", soak->hitsBetween, soak->hitsAfter);
    int n = soak->measured;
    if (n > 1) {
        long fds[kMaxSoakCycles];
        for (int i = 0; i < n; ++i) {
            fds[i] = soak->fds[i];
        }
        printf("  long-lived host, %d cycles: descriptors %d first, %d last (slope %.4f a cycle); resident %ld kB "
               "first, %ld kB last (slope %.2f kB a cycle)\n",
               n, soak->fds[0], soak->fds[n - 1], slope(fds, n), soak->rssKb[0], soak->rssKb[n - 1],
               slope(soak->rssKb, n));
        check(soak->fds[n - 1] == soak->fds[0], "the long-lived host's descriptors flat (%d, %d)", soak->fds[0],
              soak->fds[n - 1]);
        check(soak->rssKb[n - 1] - soak->rssKb[0] <= kRssGrowthKb, "its resident memory grew by at most %ld kB (%ld)",
              kRssGrowthKb, soak->rssKb[n - 1] - soak->rssKb[0]);
    }
    check(soak->failures == 0, "every call's result documented and in time (%ld not)", soak->failures);
    check(done == cycles, "all %d cycles run", cycles);
}

} // namespace realstack
