// A host that calls the camera exports from several threads at once: a status poller beside a
// UI thread, or worse. The calls must come out one after another: no crash, no data race (this
// executable also runs under ThreadSanitizer), no handle opened twice, and every result one the
// call can give.
#include "CameraFixture.h"

#include "LibraryReset.h"
#include "Nembrel.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <thread>

// This file's suite: its name picks the area the cases are labelled with (CMakeLists.txt).
using ControllerThreads = CameraTest;

namespace {

constexpr int kThreads = 4;
constexpr int kCallsPerThread = 3000;

struct Call {
    const char *name;
    int weight; // how often the mix picks it, against the others
    std::function<long()> run;
    std::set<long> results; // empty: the status byte range, 0..255 or -1
};

// The host's mix: mostly status polls and toggles, now and then a new discovery or a release.
// JNI and plain exports in turn, as both kinds of caller reach the same controller.
const std::vector<Call> &mix()
{
    static const std::vector<Call> calls = {
        {"init (JNI)", 2, [] { return static_cast<long>(NEMBREL_JNI(init)(nullptr, nullptr)); }, {2}},
        {"init", 1, [] { return static_cast<long>(init()); }, {2}},
        {"selectDevice (JNI)", 3, [] { return static_cast<long>(NEMBREL_JNI(selectDevice)(nullptr, nullptr)); }, {0, 1}},
        {"selectDevice", 2, [] { return static_cast<long>(selectDevice()); }, {0, 1}},
        {"openDevice (JNI)", 2, [] { return static_cast<long>(NEMBREL_JNI(openDevice)(nullptr, nullptr)); }, {0, 1}},
        {"openDevice", 1, [] { return static_cast<long>(openDevice()); }, {0, 1}},
        {"getStatus (JNI)", 8, [] { return static_cast<long>(NEMBREL_JNI(getStatus)(nullptr, nullptr)); }, {}},
        {"getStatus", 6, [] { return static_cast<long>(getStatus()); }, {}},
        {"toggleLight (JNI)", 3, [] { return static_cast<long>(NEMBREL_JNI(toggleLight)(nullptr, nullptr)); }, {0, 2}},
        {"toggleZoom", 3, [] { return static_cast<long>(toggleZoom()); }, {0, 2}},
        {"freeze (JNI)", 1, [] { return static_cast<long>(NEMBREL_JNI(freeze)(nullptr, nullptr)); }, {0, 1}},
        {"resume", 1, [] { return static_cast<long>(resume()); }, {0, 1}},
        {"setExtended (JNI)", 1, [] { return static_cast<long>(NEMBREL_JNI(setExtended)(nullptr, nullptr)); }, {0, 1}},
        {"getSerialNumber",
         1,
         [] {
             char serial[64];
             return static_cast<long>(getSerialNumber(serial, sizeof serial));
         },
         {1}},
        {"unselect (JNI)", 1, [] { return static_cast<long>(NEMBREL_JNI(unselect)(nullptr, nullptr)); }, {0}},
        {"unloadHID (JNI)", 1, [] { return static_cast<long>(NEMBREL_JNI(unloadHID)(nullptr, nullptr)); }, {0}},
    };
    return calls;
}

bool allowed(const Call &c, long r) { return c.results.empty() ? (r == -1 || (r >= 0 && r <= 255)) : c.results.count(r) == 1; }

bool isRelease(const Call &c) { return std::string(c.name).rfind("un", 0) == 0 && std::string(c.name) != "unfreeze"; }

// kThreads threads, each making kCallsPerThread calls picked from the mix (releases only when
// asked for: a release closes the log for the rest of the process). Returns the calls made.
long hammer(bool withReleases)
{
    const std::vector<Call> &calls = mix();
    std::vector<int> pick;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (withReleases || !isRelease(calls[i])) {
            pick.insert(pick.end(), static_cast<size_t>(calls[i].weight), static_cast<int>(i));
        }
    }
    std::atomic<long> made{0};
    std::atomic<int> waiting{kThreads};
    std::vector<std::string> wrong[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(static_cast<unsigned>(t) * 7919u + (withReleases ? 2u : 1u));
            std::uniform_int_distribution<size_t> any(0, pick.size() - 1);
            // All start together, so that their calls do meet.
            --waiting;
            while (waiting > 0) {
                std::this_thread::yield();
            }
            for (int i = 0; i < kCallsPerThread; ++i) {
                const Call &c = calls[static_cast<size_t>(pick[any(rng)])];
                long r = c.run();
                ++made;
                if (!allowed(c, r) && wrong[t].size() < 10) {
                    wrong[t].push_back(std::string(c.name) + " gave " + std::to_string(r));
                }
            }
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(wrong[t].empty()) << "thread " << t << ": " << wrong[t].front();
    }
    // One camera handle at most, and it is the controller's: no selection opened it twice.
    EXPECT_EQ(simcam_handles_open(), gHIDWrapper.hidDevice != nullptr ? 1 : 0);
    return made.load();
}

TEST_F(ControllerThreads, ExportsCalledFromSeveralThreadsRunOneAfterAnother)
{
    simcam_add_device(0x046D, 0xC52B, 1, L"Logitech", nullptr);
    simcam_add_camera(SIMCAM_PANASONIC, 0xFF00);

    // First without releases, so that the log stays open and every line can be looked at.
    long made = hammer(false);
    static const std::regex stamped(R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] \d\d:\d\d:\d\d \d{4}\t.*$)");
    std::vector<std::string> lines = rawLogLines();
    EXPECT_GT(lines.size(), 1u);
    for (const std::string &line : lines) {
        ASSERT_TRUE(std::regex_match(line, stamped)) << "torn or forged line: " << line;
    }
    // One call at a time: a discovery's lines stand together, no other call's line among them.
    const std::vector<std::string> discovery = {
        "CHIDWrapperJ: Init() ...", "libNembrel: version 1.1 20200409", "", "..enumerating...",
        "Found Panasonic camera", "Panasonic", "Panasonic/Somia Order number  2."};
    std::vector<std::string> texts = logTexts();
    int discoveries = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] != discovery[0]) {
            continue;
        }
        ++discoveries;
        ASSERT_LE(i + discovery.size(), texts.size());
        for (size_t k = 1; k < discovery.size(); ++k) {
            const std::string &got = texts[i + k];
            // The operating system line's numbers depend on the machine.
            bool same = discovery[k].empty() ? got.rfind("libNembrel: MacOS ", 0) == 0 : got == discovery[k];
            ASSERT_TRUE(same) << "line " << i + k << " of a discovery: " << got;
        }
    }
    EXPECT_GT(discoveries, 0);
    made += hammer(true);
    EXPECT_EQ(made, 2L * kThreads * kCallsPerThread);
    std::printf("%d threads, %ld calls, %zu log lines before the first release\n", kThreads, made, lines.size());
}

// The test kit puts the library back as its load left it between two tests, by the controller's
// and the log's exports: a reset that comes while another thread's call runs waits for the call
// to end, and never pulls the handle or the controller from under it. Under ThreadSanitizer
// this shows the reset and the calls never touch the controller at once.
TEST_F(ControllerThreads, AResetWaitsForTheCallInProgress)
{
    simcam_add_device(0x046D, 0xC52B, 1, L"Logitech", nullptr);
    simcam_add_camera(SIMCAM_PANASONIC, 0xFF00);
    CameraLibrary lib{};
    char why[512];
    ASSERT_TRUE(findCameraLibrary(RTLD_DEFAULT, "libNembrel.so", &lib, why, sizeof why)) << why;

    const std::vector<Call> &calls = mix();
    std::atomic<bool> done{false};
    std::vector<std::string> wrong;
    std::thread caller([&] {
        for (int round = 0; round < 300; ++round) {
            for (const Call &c : calls) {
                if (isRelease(c)) {
                    continue;
                }
                long r = c.run();
                if (!allowed(c, r) && wrong.size() < 10) {
                    wrong.push_back(std::string(c.name) + " gave " + std::to_string(r));
                }
            }
        }
        done = true;
    });
    int resets = 0;
    bool failed = false;
    while (!done && !failed) {
        int fd = -1;
        failed = !resetCameraLibrary(lib, simcam_release, &fd);
        if (fd >= 0) {
            close(fd);
        }
        ++resets;
    }
    caller.join();
    EXPECT_FALSE(failed) << "the library's lock could not be taken";
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    // Whatever the last reset left, the handle the controller holds is the only one open.
    EXPECT_EQ(simcam_handles_open(), gHIDWrapper.hidDevice != nullptr ? 1 : 0);
    std::printf("%d resets beside %zu calls\n", resets, static_cast<size_t>(300) * calls.size());
}

} // namespace
