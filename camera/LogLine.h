// The log's lines as the controller writes them (LogLine.cpp).
#ifndef NEMBREL_LOGLINE_H
#define NEMBREL_LOGLINE_H

#include <cstddef>
#include <cwchar>

#include "NembrelHidapi.h"

// Composes one line in a 1024-byte buffer (longer texts are cut, never inside a character of
// the device text they may hold) and logs it; nothing while no log is open.
__attribute__((format(printf, 1, 2))) void logLine(const char *format, ...);
// Logs a fixed text as one line.
void logText(const char *text);

// A wide text from hidapi (a manufacturer or error text) as the log shows it, "(null)" for none:
// its safe characters as UTF-8, '?' for the others. Cut to out's size between characters.
const char *narrowText(const wchar_t *w, char *out, size_t size);
// A device path, read as UTF-8, shown the same way.
const char *printableText(const char *text, char *out, size_t size);

// The error text of a handle, bounded so that the line it ends fits its 1024-byte buffer.
struct ErrorText {
    char text[1024];
    explicit ErrorText(hid_device *dev);
    explicit ErrorText(const wchar_t *w);
    void narrow(const wchar_t *w);
    const char *str = nullptr;
};

#endif
