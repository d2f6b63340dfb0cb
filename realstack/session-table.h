// The host's session as one table (HostSession.h's steps), for the whole-session cases
// (sessions.cpp) and the soak (soak.cpp).
#ifndef REALSTACK_SESSION_TABLE_H
#define REALSTACK_SESSION_TABLE_H

#include "driver.h"

namespace realstack {

// ---- the host's session, one table for the whole-session cases and the soak --------------
//
// Each step of a host's whole session (HostSession.h), in its order: its result with the camera there throughout,
// the results the host's documentation allows when the camera may have gone before or during
// it, and the longest the library may pause in it (the documentation's figures; the user's
// pause is the host's own).
inline constexpr long kCameraNumber = -1000; // init's result: the camera's number, its model's offset + 1 here
inline constexpr long kWritten = -2000;      // a toggle's result when written: its model's command report's length
inline constexpr int kMostGone = 3;

struct SessionCall {
    HostStep step;
    long (*call)();
    long whole;
    long gone[kMostGone];
    int goneCount;
    unsigned long pauseMs;
};

inline char gSerial[16];

inline long callUnloadHID()
{
    return NEMBREL_JNI(unloadHID)(nullptr, nullptr);
}
inline long callFreeze()
{
    return FREEZE(nullptr, nullptr);
}
inline long callUnfreeze()
{
    return UNFREEZE(nullptr, nullptr);
}
inline long callSave()
{
    return SAVE(nullptr, nullptr);
}
// The serial number is an empty string: anything else is a result of its own (-2).
inline long callSerial()
{
    gSerial[0] = '\0';
    long r = getSerialNumber(gSerial, sizeof gSerial);
    return gSerial[0] == '\0' ? r : -2;
}
// resume reads the oldest answer at once: the host's user pauses between two clicks, so that
// a slow guest's answers have arrived (on the soak's clock when its pauses are virtual).
inline long userPause()
{
    msleep(300);
    return 0;
}

inline constexpr SessionCall kSession[] = {
    {HostStep::kInit, [] { return long{init()}; }, kCameraNumber, {kCameraNumber, 0, -1}, 3, 0},
    {HostStep::kSelectDevice, [] { return long{selectDevice()}; }, 1, {1, 0}, 2, 0},
    {HostStep::kOpenDevice, [] { return long{openDevice()}; }, 1, {1, 0}, 2, 21000},
    {HostStep::kToggleLight, [] { return long{toggleLight()}; }, kWritten, {kWritten, 0}, 2, 1000},
    {HostStep::kToggleZoom, [] { return long{toggleZoom()}; }, kWritten, {kWritten, 0}, 2, 800},
    {HostStep::kFreeze, callFreeze, 0, {0, 1}, 2, 0},
    {HostStep::kUnfreeze, callUnfreeze, 0, {0, 1}, 2, 0},
    {HostStep::kSave, callSave, 0, {0, 1}, 2, 0},
    {HostStep::kUserPause, userPause, 0, {0}, 1, 300},
    {HostStep::kResume, [] { return long{resume()}; }, 1, {1, 0}, 2, 0},
    {HostStep::kGetSerialNumber, callSerial, 1, {1}, 1, 0},
    {HostStep::kUnselect, [] { return long{unselect()}; }, 0, {0}, 1, 1000},
    {HostStep::kUnselectAgain, [] { return long{unselect()}; }, 0, {0}, 1, 1000},
    // The log is closed by now: it leaves no line and the camera no report.
    {HostStep::kUnloadHID, callUnloadHID, 0, {0}, 1, 500},
};
inline constexpr size_t kSessionCalls = sizeof kSession / sizeof kSession[0];

inline constexpr bool followsTheHostSession()
{
    if (kSessionCalls != kHostSessionSteps) {
        return false;
    }
    for (size_t i = 0; i < kSessionCalls; ++i) {
        if (kSession[i].step != kHostSession[i].step) {
            return false;
        }
    }
    return true;
}
static_assert(followsTheHostSession(), "a row for each step of the host's session, in its order");
inline constexpr size_t kAfterSelect = 2;

} // namespace realstack

#endif
