// Puts a loaded camera library back as its load left it, through its exported interface: the
// test kit does it between two tests, and the threaded camera tests check it beside calls in
// progress. No JNI here.
#ifndef SIMCAMERA_LIBRARY_RESET_H
#define SIMCAMERA_LIBRARY_RESET_H

#include <stddef.h>
#include <stdio.h>

class CHIDWrapperJ;
struct hid_device_info;
typedef struct hid_device_ hid_device;

// What a reset reaches in the camera library, by its exports' names.
struct CameraLibrary {
    CHIDWrapperJ *controller;
    void (*construct)(CHIDWrapperJ *); // its constructor: opens the log afresh in the working directory
    int (*closeLog)(char *);
    FILE **stream;                          // the open log, or null
    const char *(*problem)();               // why there is no log
    int (*locked)(int (*)(void *), void *); // runs a function inside the lock every export holds
};

// Looks the exports up in handle (a dlopen handle, or RTLD_DEFAULT). On failure false, with the
// names it needs in why.
bool findCameraLibrary(void *handle, const char *name, CameraLibrary *out, char *why, size_t size);

// Inside the library's lock, so that no call of another thread is in the middle of it: gives the
// controller's handle and device list to release (which lets them go without a word to the
// camera), closes the log and builds the controller anew. *logFd is a descriptor of the reset's
// own on the new log (close-on-exec), or -1 when the library opened none. False when the lock
// could not be taken.
bool resetCameraLibrary(const CameraLibrary &lib, void (*release)(hid_device *, hid_device_info *), int *logFd);

#endif
