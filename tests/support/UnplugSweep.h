// The unplug sweep: one scripted session of the host with the camera pulled out right before its
// n-th device call (an open, a change of mode, a write, a read or a close), then plugged back in,
// which makes it a new device; then the host's calls on the handle it kept, and the recovery a
// host must make (a release, then discovery, selection and opening again). The same script runs
// on the simulated camera (camera_tests) and on the real HID stack (realstack-driver); each run
// gives a transcript (the results, the log, the reports the camera took), and both must match
// tests/camera/expected/unplug-sweep-<model>.txt, so that a host tested against the simulated camera meets
// the same camera in the field.
#ifndef TESTS_SUPPORT_UNPLUG_SWEEP_H
#define TESTS_SUPPORT_UNPLUG_SWEEP_H

#include <string>
#include <vector>

namespace sweep {

using Lines = std::vector<std::string>;

// What differs between the simulated camera and the real stack.
class Rig {
public:
    virtual ~Rig() = default;
    // A fresh camera plugged in, the library as after its load (its log opened afresh in the
    // working directory); the camera is pulled out right before the n-th device call from now
    // on (0: not during the session). Gives the camera's device path.
    virtual std::string start(bool somia, int n) = 0;
    virtual bool pluggedIn() = 0;
    virtual void unplug() = 0;
    // Plugs the camera back in: a new device. Gives its path.
    virtual std::string plugIn() = 0;
    // Device calls since start.
    virtual int deviceCalls() = 0;
    // Gives the camera time to answer what it was sent, as a host's user does between clicks.
    virtual void settle() {}
    // The reports the camera took (failed writes left out), oldest first, as "write <len> <hex>".
    virtual Lines received() = 0;
    // Ends the run: the camera unplugged, whatever is left let go of.
    virtual void finish() = 0;
};

// The transcript of one run with the camera pulled out before device call n (0: after the
// session), from the working directory's log; the device paths are shown as @PATH@ and, when
// the camera comes back under another, @PATH2@. sessionCalls, when given, gets the device calls
// the session made before the camera was pulled out.
Lines run(Rig &rig, bool somia, int n, int *sessionCalls = nullptr);

// Every run: one with the camera pulled out after the session, whose device calls tell how many
// more there are, then one before each of those calls. The transcripts one after another.
Lines sweep(Rig &rig, bool somia);

// The name of the expected transcript in tests/camera/expected.
std::string expectedName(bool somia);

} // namespace sweep

#endif
