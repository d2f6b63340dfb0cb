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
    // Whether this tool takes the test seams (doctor's NEMBREL_DOCTOR_ROOT and NEMBREL_DOCTOR_USER):
    // the build tree's does, the installed one never.
    bool testSeams;
};

extern const ToolPaths kToolPaths;
