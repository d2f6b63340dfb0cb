// The log's lines as the controller writes them: a line composed printf-style in a bounded
// buffer, and the texts from the camera or the HID layer that go into one, shown as the
// device-text rule allows.
#include "LogLine.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "DeviceText.h"
#include "FrozenLogTexts.h"
#include "LogFileUI.h"

// Composes one line in a 1024-byte buffer (longer texts are cut, never inside a character of
// the device text they may hold) and logs it.
void logLine(const char *format, ...)
{
    if (!LogFileUI::isOpen()) {
        return;
    }
    char line[1024];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (n < 0) {
        line[0] = '\0';
    } else if (static_cast<size_t>(n) >= sizeof line) {
        line[wholeUtf8Length(line, sizeof line - 1)] = '\0';
    }
    LogFileUI::print(line);
}

void logText(const char *text)
{
    LogFileUI::print(const_cast<char *>(text));
}

namespace {

// A text from the camera or the HID layer as the log shows it: its safe characters as UTF-8,
// in whatever locale the host runs, so the log's bytes do not depend on it, and '?' for each
// character the device-text rule refuses and for each byte or wide value that is no character.
// Cut to out's size (always terminated) between characters.
const char *logSafe(DeviceTextReader text, char *out, size_t size)
{
    if (size == 0) {
        return "";
    }
    size_t used = 0;
    DeviceChar c;
    while (text.next(&c)) {
        char piece[4];
        size_t n = 1;
        if (c.kind == DeviceChar::kSafe) {
            n = encodeUtf8(c.value, piece);
        } else {
            piece[0] = '?';
        }
        if (used + n >= size) {
            break;
        }
        memcpy(out + used, piece, n);
        used += n;
    }
    out[used] = '\0';
    return out;
}

} // namespace

// A wide text from hidapi (a manufacturer or error text), "(null)" for none.
const char *narrowText(const wchar_t *w, char *out, size_t size)
{
    return w != nullptr ? logSafe(DeviceTextReader(w), out, size) : NEMBREL_LOG_NO_TEXT;
}

// A device path, read as UTF-8.
const char *printableText(const char *text, char *out, size_t size)
{
    return logSafe(DeviceTextReader(text), out, size);
}

ErrorText::ErrorText(hid_device *dev)
{
    narrow(dev != nullptr ? hid_error(dev) : nullptr);
}
ErrorText::ErrorText(const wchar_t *w)
{
    narrow(w);
}
void ErrorText::narrow(const wchar_t *w)
{
    str = narrowText(w, text, sizeof text);
}
