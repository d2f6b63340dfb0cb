// A stand-in of our own for the one part of macOS's CoreServices that camera/OSVersionMacOS.cpp
// uses, written from what that file expects, so that it compiles and its logic is tested on
// Linux: Gestalt, three selectors, and the types of their widths. Gestalt here answers what a
// test set (GestaltStandIn.h); no other part of the framework is here.
#ifndef NEMBREL_TESTS_GESTALT_STAND_IN_H
#define NEMBREL_TESTS_GESTALT_STAND_IN_H

#include <cstdint>

typedef std::int32_t SInt32;
typedef std::int16_t OSErr;
typedef std::uint32_t OSType;

enum { noErr = 0 };

// A selector is four characters packed into 32 bits, the first in the high byte.
constexpr OSType nembrelFourCharCode(const char (&code)[5])
{
    return (OSType(std::uint8_t(code[0])) << 24) | (OSType(std::uint8_t(code[1])) << 16) |
           (OSType(std::uint8_t(code[2])) << 8) | OSType(std::uint8_t(code[3]));
}

constexpr OSType gestaltSystemVersionMajor = nembrelFourCharCode("sys1");
constexpr OSType gestaltSystemVersionMinor = nembrelFourCharCode("sys2");
constexpr OSType gestaltSystemVersionBugFix = nembrelFourCharCode("sys3");

OSErr Gestalt(OSType selector, SInt32 *response);

#endif
