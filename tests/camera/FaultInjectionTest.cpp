// The host's whole session with a fault injected at each step in turn: a camera unplugged, a
// write failing, reads or opens failing, a close that throws. Whatever happens, no crash, no
// hang, the results the host relies on, and a camera that works again once it is back.
#include "CameraFixture.h"

#include <climits>
#include <functional>

#include "Nembrel.h"

namespace {

constexpr int kAny = INT_MIN; // a status byte: whatever the camera reported

struct Step {
    const char *name;
    std::function<int()> call;
};

const std::vector<Step> &session()
{
    static const std::vector<Step> steps = {
        {"init", [] { return init(); }},
        {"selectDevice", [] { return selectDevice(); }},
        {"openDevice", [] { return openDevice(); }},
        {"toggleLight", [] { return toggleLight(); }},
        {"toggleZoom", [] { return toggleZoom(); }},
        {"freeze", [] { return static_cast<int>(NEMBREL_JNI(freeze)(nullptr, nullptr)); }},
        {"unfreeze", [] { return static_cast<int>(NEMBREL_JNI(unfreeze)(nullptr, nullptr)); }},
        {"save", [] { return static_cast<int>(NEMBREL_JNI(save)(nullptr, nullptr)); }},
        {"resume", [] { return resume(); }},
        {"getStatus", [] { return getStatus(); }},
        {"unselect", [] { return unselect(); }},
    };
    return steps;
}

const std::vector<int> kNormal = {2, 1, 1, 2, 2, 0, 0, 0, 1, kAny, 0};
const std::vector<int> kNoCamera = {-1, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0};
// With the camera gone but its handle still open: writes fail, reads fail.
const std::vector<int> kGoneWhileOpen = {2, 1, 1, 0, 0, 1, 1, 1, 1, -1, 0};

size_t stepIndex(const char *name)
{
    for (size_t i = 0; i < session().size(); ++i) {
        if (std::string(name) == session()[i].name) {
            return i;
        }
    }
    ADD_FAILURE() << "no step " << name;
    return 0;
}

// The session's results with a fault injected before step `at`: the steps before it as usual.
std::vector<int> normalUntil(size_t at, std::vector<int> after)
{
    std::copy(kNormal.begin(), kNormal.begin() + static_cast<long>(at), after.begin());
    return after;
}

class SessionRun : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        simcam_add_device(0x046D, 0xC52B, 1, L"Logitech", nullptr);
        simcam_add_camera(SIMCAM_PANASONIC, 0xFF00);
    }

    // Runs the session, calling inject before step `at`; returns every step's result.
    static std::vector<int> run(size_t at, const std::function<void()> &inject)
    {
        std::vector<int> results;
        for (size_t i = 0; i < session().size(); ++i) {
            if (i == at) {
                inject();
            }
            results.push_back(session()[i].call());
        }
        return results;
    }

    static void expectResults(const std::vector<int> &got, const std::vector<int> &expected)
    {
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            if (expected[i] == kAny) {
                EXPECT_GE(got[i], 0) << session()[i].name;
            } else {
                EXPECT_EQ(got[i], expected[i]) << session()[i].name;
            }
        }
    }

    // After the fault is gone, the camera selects and opens again (a discovery first if the
    // last one could not find it), and the release leaves no handle behind.
    static void expectUsableAgain()
    {
        simcam_unplug_before_call(0);
        simcam_plug();
        simcam_fail_writes(0);
        simcam_fail_reads(0);
        simcam_fail_opens(0);
        simcam_close_throws(0);
        simcam_fail_enumerate(0);
        EXPECT_EQ(gHIDWrapper.hidDevice, nullptr);
        if (gHIDWrapper.selDevice == nullptr) {
            EXPECT_EQ(init(), 2);
        }
        EXPECT_EQ(selectDevice(), 1);
        EXPECT_EQ(openDevice(), 1);
        EXPECT_EQ(toggleLight(), 2);
        EXPECT_EQ(unselect(), 0);
        EXPECT_EQ(simcam_handles_open(), 0);
    }
};

// One fault, injected before one step of the session, and every step's result.
struct Fault {
    const char *name;
    const char *before;
    void (*inject)();
    std::vector<int> expected;
};

void PrintTo(const Fault &f, std::ostream *os) { *os << f.name << " before " << f.before; }

std::vector<Fault> faults()
{
    std::vector<Fault> all;
    for (size_t at = 0; at < session().size(); ++at) {
        // Unplugged before it was open (or while opening: the reopen fails): no camera.
        std::vector<int> gone = at <= 2 ? kNoCamera : kGoneWhileOpen;
        all.push_back({"Unplugged", session()[at].name, [] { simcam_unplug(); }, normalUntil(at, gone)});
    }
    // The step's result when its (first) write fails; the other steps go on as usual.
    const struct {
        const char *step;
        int result;
    } writes[] = {{"openDevice", 1}, {"toggleLight", 0}, {"toggleZoom", 0}, {"freeze", 1},
                  {"unfreeze", 1},   {"save", 1},        {"resume", 1},     {"unselect", 0}};
    for (const auto &w : writes) {
        std::vector<int> expected = kNormal;
        expected[stepIndex(w.step)] = w.result;
        all.push_back({"WriteFails", w.step, [] { simcam_fail_writes(1); }, expected});
    }
    all.push_back({"ReadsFail", "init", [] { simcam_fail_reads(-1); }, {2, 1, 1, 2, 2, 0, 0, 0, 1, -1, 0}});
    all.push_back({"OpensFail", "init", [] { simcam_fail_opens(-1); }, {2, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0}});
    all.push_back({"CloseThrows", "init", [] { simcam_close_throws(-1); }, kNormal});
    all.push_back({"EnumerationFails", "init", [] { simcam_fail_enumerate(1); }, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0}});
    return all;
}

class FaultTest : public SessionRun, public ::testing::WithParamInterface<Fault> {};

// Whatever happens, no crash, no hang, the results the host relies on, no handle left open,
// and a camera that works again once it is back.
TEST_P(FaultTest, SessionGoesOnAndTheCameraWorksAgain)
{
    const Fault &f = GetParam();
    expectResults(run(stepIndex(f.before), f.inject), f.expected);
    EXPECT_EQ(gHIDWrapper.hidDevice, nullptr);
    EXPECT_EQ(simcam_handles_open(), 0);
    expectUsableAgain();
}

INSTANTIATE_TEST_SUITE_P(EachStep, FaultTest, ::testing::ValuesIn(faults()),
                         [](const ::testing::TestParamInfo<Fault> &p) {
                             std::string step = p.param.before;
                             step[0] = static_cast<char>(toupper(step[0]));
                             return std::string(p.param.name) + "Before" + step;
                         });

// The failed power-on write was followed by a close, 2 s, a reopen and 2 s.
TEST_F(SessionRun, FailedPowerOnWriteClosesWaitsReopensAndWaits)
{
    run(stepIndex("openDevice"), [] { simcam_fail_writes(1); });
    std::vector<unsigned long> p = pausesMs();
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p[0], 2000u);
    EXPECT_EQ(p[1], 2000u);
    EXPECT_EQ(simcam_open_count(), 2);
}

// Finer grain: the camera vanishes right before the n-th HID call of the session, wherever
// that falls (inside the power-on retries, the drain loop, between a write and its read).
// The session makes 22 HID calls; one case more shows that past the last one the camera stays
// plugged in and the session runs as usual.
constexpr int kSessionHidCalls = 22;

class UnplugBeforeHidCall : public SessionRun, public ::testing::WithParamInterface<int> {};

TEST_P(UnplugBeforeHidCall, ReleaseAlwaysWorks)
{
    int n = GetParam();
    simcam_unplug_before_call(n);
    std::vector<int> got = run(session().size(), [] {});
    EXPECT_EQ(simcam_unplugged() != 0, n <= kSessionHidCalls);
    if (n > kSessionHidCalls) {
        expectResults(got, kNormal);
    }
    EXPECT_EQ(got.back(), 0);                  // the release always gives 0
    EXPECT_EQ(gHIDWrapper.hidDevice, nullptr); // and leaves no handle behind
    EXPECT_EQ(simcam_handles_open(), 0);
    EXPECT_EQ(logTexts().back(), "Close logfile.");
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_GE(got[i], -1) << session()[i].name;
        EXPECT_LE(got[i], session()[i].name == std::string("init") ? 2 : 255) << session()[i].name;
    }
    expectUsableAgain();
}

INSTANTIATE_TEST_SUITE_P(EachCall, UnplugBeforeHidCall, ::testing::Range(1, kSessionHidCalls + 2));

} // namespace
