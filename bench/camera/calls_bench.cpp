// The library's own time per camera call, with the simulated camera: its virtual clock takes
// the fixed pauses away, and the simulated enumeration's own cost is measured apart and taken off.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "NembrelHidapi.h"
#include <jni.h>

#include "CHIDWrapperJ.h"
#include "LogFileUI.h"
#include "Nembrel.h"
#include "NembrelJni.h"
#include "SimCamera.h"

namespace {

using Clock = std::chrono::steady_clock;

// Best of a few rounds of `n` calls, in microseconds per call.
double perCall(int n, const std::function<void()> &fn, int rounds = 5)
{
    double best = 1e18;
    for (int round = 0; round < rounds; ++round) {
        auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            fn();
        }
        double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / n;
        best = us < best ? us : best;
    }
    return best;
}

struct Spread {
    double median, low, high; // microseconds
};

// `measured` and `base` called in turns, `pairs` times each: the median and the quartiles of
// the differences of each pair (measured less base).
Spread pairedDifference(int pairs, const std::function<void()> &measured, const std::function<void()> &base)
{
    std::vector<double> differences;
    differences.reserve(static_cast<std::size_t>(pairs));
    for (int i = 0; i < pairs; ++i) {
        // Every other pair in the other order, so that what one call leaves behind for the next
        // (the allocator's free lists, the cache) favours neither.
        const bool measuredFirst = i % 2 == 0;
        auto t0 = Clock::now();
        measuredFirst ? measured() : base();
        auto t1 = Clock::now();
        measuredFirst ? base() : measured();
        auto t2 = Clock::now();
        const auto difference = measuredFirst ? (t1 - t0) - (t2 - t1) : (t2 - t1) - (t1 - t0);
        differences.push_back(std::chrono::duration<double, std::micro>(difference).count());
    }
    std::sort(differences.begin(), differences.end());
    const std::size_t n = differences.size();
    return Spread{differences[n / 2], differences[n / 4], differences[(3 * n) / 4]};
}

void devices(int count)
{
    simcam_reset();
    for (int i = 1; i < count; ++i) {
        simcam_add_device(0x046D, static_cast<unsigned short>(i), 1, L"Logitech", nullptr);
    }
    simcam_add_camera(SIMCAM_PANASONIC, kCameraUsagePage); // last: the walk passes every entry
}

void freshLog()
{
    char buf[256];
    LogFileUI::init(buf);
}

} // namespace

int main()
{
    bool smoke = getenv("BENCH_SMOKE") != nullptr;
    char dir[] = "/tmp/nembrel-callbench-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) {
        return 1;
    }
    freshLog();
    int reps = smoke ? 20 : 2000;

    // init's time less the simulated enumeration's, from calls of the two in alternation: the
    // median of the differences of each pair, which a busy moment of the machine moves little. What
    // is left beyond 100 devices is the library's walk of the list, per device; the quartiles show
    // how far single pairs spread.
    Spread library100{};
    for (int count : {1, 100, 10000}) {
        devices(count);
        const int pairs = count >= 10000 ? (smoke ? 4 : 400) : (smoke ? 20 : 4000);
        const auto initCall = [] { init(); };
        const auto enumeration = [] { hid_free_enumeration(hid_enumerate(0, 0)); };
        const Spread total = pairedDifference(pairs, initCall, [] {});
        const Spread library = pairedDifference(pairs, initCall, enumeration);
        printf("init %5d devices  %9.2f us/call; library %8.2f us (quartiles %.2f to %.2f)\n", count, total.median,
               library.median, library.low, library.high);
        if (count == 100) {
            library100 = library;
        } else if (count == 10000) {
            printf("init beyond 100 devices: %.4f us a device (the library's median at 10000 less at 100, / 9900)\n",
                   (library.median - library100.median) / 9900);
        }
    }

    devices(2);
    init();
    selectDevice();
    openDevice();
    unsigned char rep[64] = {0x13};
    double status = perCall(reps, [&] {
        simcam_queue_report(rep, sizeof rep);
        getStatus();
    });
    double queueOnly = perCall(reps, [&] {
        simcam_queue_report(rep, sizeof rep);
        unsigned char b[256];
        hid_read(gHIDWrapper.hidDevice, b, sizeof b);
    });
    printf("getStatus          %9.2f us/call (simulated queue and read %6.2f, library %6.2f)\n", status, queueOnly,
           status - queueOnly);
    printf("toggleLight        %9.2f us/call\n", perCall(reps, [] { toggleLight(); }));
    printf("freeze             %9.2f us/call\n",
           perCall(reps, [] { Java_rizever_1client_1imaging_cam_HIDWrapperW_freeze(nullptr, nullptr); }));
    unselect();

    double session = perCall(smoke ? 5 : 500, [] {
        freshLog(); // the release closes the log: every session starts with one open
        init();
        selectDevice();
        openDevice();
        toggleLight();
        toggleZoom();
        Java_rizever_1client_1imaging_cam_HIDWrapperW_freeze(nullptr, nullptr);
        Java_rizever_1client_1imaging_cam_HIDWrapperW_save(nullptr, nullptr);
        resume();
        getStatus();
        unselect();
    });
    printf("whole session      %9.2f us (11 calls, %.2f us/call; %.1f s of pauses not slept)\n", session,
           session / 11, static_cast<double>(simcam_clock_ns()) / 1e9 / (smoke ? 25 : 2500));

    // The controller lock's cost per call: the same cheap operation (a status read with no camera
    // open and the log closed) through the export, which holds the lock, and called directly.
    LogFileUI::close(const_cast<char *>(""));
    int lockReps = smoke ? 100000 : 20000000;
    double viaExport = perCall(lockReps, [] { getStatus(); }) * 1000;
    double direct = perCall(lockReps, [] { gHIDWrapper.getStatus(); }) * 1000;
    printf("controller lock    %9.2f ns/call (export %.2f ns, operation alone %.2f ns; one thread)\n",
           viaExport - direct, viaExport, direct);
    // Two threads calling at once: each call waits for the other's, so this is the time per call
    // of both together, hand-overs included.
    auto t0 = Clock::now();
    std::thread other([lockReps] {
        for (int i = 0; i < lockReps; ++i) {
            getStatus();
        }
    });
    for (int i = 0; i < lockReps; ++i) {
        getStatus();
    }
    other.join();
    double both = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / (2.0 * lockReps);
    printf("controller lock    %9.2f ns/call with two threads calling at once (%.2f ns more than alone)\n",
           both, both - viaExport);

    std::string cmd = std::string("rm -rf ") + dir;
    return system(cmd.c_str()) == 0 ? 0 : 1;
}
