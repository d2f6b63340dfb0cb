// A stand-in of our own for the little of macOS's CoreServices that camera/OSVersionMacOS.cpp
// uses, written from what that code expects: one query function and the three selectors it asks
// for. The selector values are ours (any three distinct numbers serve); the test defines Gestalt.
#ifndef NEMBREL_TEST_CORESERVICES_STAND_IN_H
#define NEMBREL_TEST_CORESERVICES_STAND_IN_H

#include <cstdint>

typedef int32_t SInt32;
typedef uint32_t OSType;
typedef int16_t OSErr;

enum : OSType {
    gestaltSystemVersionMajor = 1,
    gestaltSystemVersionMinor = 2,
    gestaltSystemVersionBugFix = 3,
};

// Answers the selector through response and returns 0, or returns an error and leaves response
// as it was.
OSErr Gestalt(OSType selector, SInt32 *response);

#endif
