// Exit codes of nembrel-camera, for scripts, and what each means: --help and the manual page
// print this table.
#pragma once

enum ExitCode {
    kExitOk = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitNoCamera = 3,
    kExitCannotOpen = 4,
    kExitNoSimulator = 5,
};

struct ExitCodeMeaning {
    ExitCode code;
    const char *meaning;
};

inline constexpr ExitCodeMeaning kExitCodes[] = {
    {kExitOk, "done"},
    {kExitFailed, "a camera command failed, the file has no readable version, or a library the command "
                  "needs (the camera library, the version library, hidapi) could not be loaded"},
    {kExitUsage, "unknown command or option, a missing or extra argument, or a file name that is not valid UTF-8"},
    {kExitNoCamera, "no camera found (no HID devices, or none that is a camera)"},
    {kExitCannotOpen, "a camera was found but could not be opened (the message says why)"},
    {kExitNoSimulator, "--simulate: the simulated camera library could not be loaded, or did not take "
                       "the HID layer's place"},
};
