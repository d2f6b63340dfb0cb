// Exit codes of nembrel-camera, for scripts, and what each means: --help and the manual page
// print this table.
#pragma once

// Lists the tool's exit codes and pairs each with the sentence that explains it. Codes 6 through
// 13 are doctor's: it exits with the first kind of problem it found, in the order of its checks,
// so a script can tell how far the check got. kExitCodes is the one table that both --help and the
// manual page generator walk, printing each code's number and then its meaning.
enum ExitCode {
    kExitOk = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitNoCamera = 3,
    kExitCannotOpen = 4,
    kExitNoSimulator = 5,
    // doctor: the first kind of problem it found, in the order of its checks.
    kExitNotOnBus = 6,
    kExitNoNode = 7,
    kExitRuleNotApplied = 8,
    kExitUserNotAllowed = 9,
    kExitNoCameraChosen = 10,
    kExitNoLog = 11,
    kExitFilesMismatch = 12,
    kExitNotSeen = 13,
};

// The manual page generator capitalises the meaning's first letter and adds the full stop, so each
// meaning is written in lower case with no final stop.
struct ExitCodeMeaning {
    ExitCode code;
    const char *meaning;
};

// Rows print in this order. A code added to ExitCode shows up in --help and the manual page only
// once it has a row here.
inline constexpr ExitCodeMeaning kExitCodes[] = {
    {kExitOk, "done"},
    {kExitFailed, "a camera command failed, the file has no readable version, a library the command "
                  "needs (the camera library, the version library, hidapi) could not be loaded, or doctor's "
                  "report could not be written"},
    {kExitUsage, "unknown command or option, a missing or extra argument, or a file name that is not valid UTF-8"},
    {kExitNoCamera, "no camera found (no HID devices, or none that is a camera)"},
    {kExitCannotOpen, "a camera was found but could not be opened (the message says why)"},
    {kExitNoSimulator, "--simulate: the simulated camera library could not be loaded, or did not take "
                       "the HID layer's place"},
    {kExitNotOnBus, "doctor: no camera on the USB bus, it went away during the check, or it is a model this "
                    "version does not know"},
    {kExitNoNode, "doctor: the camera is on the bus, but has no HID interface or no hidraw node"},
    {kExitRuleNotApplied, "doctor: the udev rule for the cameras is missing, lacks a model, or was not applied to "
                          "the camera's node"},
    {kExitUserNotAllowed, "doctor: the node is opened to a group or the seat's user, but not to this user"},
    {kExitNoCameraChosen, "doctor: the HID layer lists no entry that discovery would choose"},
    {kExitNoLog, "doctor: the library could not write its log in the working directory (or --log-dir)"},
    {kExitFilesMismatch, "doctor: a library the tool or the host loads is missing, refused, or of another install"},
    {kExitNotSeen, "doctor: nothing wrong found, but some of it could not be seen by this user"},
};
