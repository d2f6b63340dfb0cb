// The host's whole session: the steps a host takes with the camera, in order. The session tests
// (tests/camera/SessionTest.cpp), the real-stack driver (realstack/session-table.h) and the tool's
// `session` (tools/CameraSession.cpp) walk this list, each with checks of its own: the tests and
// the tool switch over every step without a default, the driver's table is checked against this
// one when it compiles, so that a step added here is one each of them must handle.
#pragma once

#include <cstddef>

enum class HostStep {
    kInit,
    kSelectDevice,
    kOpenDevice,
    kToggleLight,
    kToggleZoom,
    kFreeze,
    kUnfreeze,
    kSave,
    kUserPause, // the user looks at the frozen image before the next click: no call
    kResume,
    kGetSerialNumber,
    kUnselect,
    kUnselectAgain, // a host's second release finds nothing to release
    kUnloadHID,
};

struct HostSessionStep {
    HostStep step;
    const char *name;
};

constexpr HostSessionStep kHostSession[] = {
    {HostStep::kInit, "init"},
    {HostStep::kSelectDevice, "selectDevice"},
    {HostStep::kOpenDevice, "openDevice"},
    {HostStep::kToggleLight, "toggleLight"},
    {HostStep::kToggleZoom, "toggleZoom"},
    {HostStep::kFreeze, "freeze"},
    {HostStep::kUnfreeze, "unfreeze"},
    {HostStep::kSave, "save"},
    {HostStep::kUserPause, "(the user's pause)"},
    {HostStep::kResume, "resume"},
    {HostStep::kGetSerialNumber, "getSerialNumber"},
    {HostStep::kUnselect, "unselect"},
    {HostStep::kUnselectAgain, "unselect again"},
    {HostStep::kUnloadHID, "unloadHID"},
};
constexpr size_t kHostSessionSteps = sizeof kHostSession / sizeof kHostSession[0];
