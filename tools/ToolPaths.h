// The files the tool loads by default, as the build fixed them (NembrelToolConfig.h.in): the
// build tree's for the tool that runs there, the installed ones for the installed tool.
#pragma once

struct ToolPaths {
    const char *camera;     // libNembrel.so
    const char *version;    // libPellimor.so
    const char *simulator;  // libsimcamera.so
    const char *hid;        // hidapi: the camera library's own by its absolute path, or the system's by its soname
    const char *udevRule;   // the udev rule the package installs
    const char *jar;        // the host classes' jar
};

extern const ToolPaths kToolPaths;

// The test seams of doctor: a fake system's root, and the identity judged. Only the build tree's
// tool takes them (from the environment); the installed one is built without their code or names.
enum class ToolSeam { kDoctorRoot, kDoctorUser };
// The seam's value, or null (always, in the installed tool).
const char *toolSeam(ToolSeam seam);
