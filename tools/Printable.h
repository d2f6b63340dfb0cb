// Text that came from outside (the camera, hidapi, the file system, the command line) made safe
// to show on a terminal. What may be shown raw is decided by the camera library's device-text
// rule (DeviceText.h), the same that its log applies; the tool escapes the rest.
#pragma once

#include <cstddef>

// Copies w into out (n bytes, always terminated), escaping what the device-text rule refuses, and
// every character beyond ASCII unless the locale is a UTF-8 one that can show it (an 8-bit
// encoding may write one as a C1 control byte): a backslash becomes "\\", an ASCII control
// character "\xHH", any other character "\uHHHH" (or "\UHHHHHHHH"), a wide value that is no character
// the same. Escapes and characters are never cut in half. Null gives "". Returns out.
const char *printable(const wchar_t *w, char *out, size_t n);

// The same for a narrow text read as UTF-8 (a path, a message), whatever the locale; a byte that
// begins no character of UTF-8 becomes "\xHH".
const char *printable(const char *s, char *out, size_t n);

// The room printable() needs to show a text of `length` bytes or wide characters whole: no unit
// takes more than ten bytes shown ("\UHHHHHHHH").
constexpr size_t printableRoom(size_t length) { return 10 * length + 1; }
