// The camera library's plain exports, for C and C++ callers that are not a Java host: their one
// declaration, which the library's definitions, the tool, the tests and the real-stack driver share.
// (The JNI exports: NembrelJni.h.)
#ifndef NEMBREL_H
#define NEMBREL_H

// Frozen (docs/frozen.md): the names and the results.
#ifdef __cplusplus
extern "C" {
#endif

int init(void);                 // order number (+ the model's ORDER_OFFSET), 0 or -1
int selectDevice(void);         // 1 connected, 0 not
int openDevice(void);           // 1 camera open and brought up, 0 no camera open
int setExtended(void);          // 1 written or tried, 0 already on or no camera
int unselect(void);             // always 0; closes the log
int getStatus(void);            // status byte 0..255, or -1
int getSerialNumber(char *dst, int n); // always 1
int resume(void);               // 1 with a camera open, else 0
int toggleLight(void);          // 2 written, 0 not
int toggleZoom(void);           // 2 written, 0 not
// Runs fn(arg) inside the lock every export holds and gives its result (-1 for no fn): for a
// test kit that puts the controller back as the library's load left it, so that the reset never
// lands in the middle of another thread's call.
int withControllerLock(int (*fn)(void *), void *arg);

#ifdef __cplusplus
}
#endif

#endif
