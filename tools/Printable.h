// Text that came from outside (the camera, hidapi, the file system, the command line) made safe
// to show on a terminal.
#pragma once

#include <cstddef>

// Copies w into out (n bytes, always terminated) in the current locale, escaping what a
// terminal must not see raw or what the locale cannot show: a backslash becomes "\\", other
// ASCII control characters "\xHH", anything else that is not printable here "\uHHHH" (or
// "\UHHHHHHHH"). Escapes are never cut in half. Null gives "". Returns out.
const char *printable(const wchar_t *w, char *out, size_t n);

// The same for a narrow text in the current locale (a path, a message); bytes that do not
// decode become "\xHH".
const char *printable(const char *s, char *out, size_t n);
