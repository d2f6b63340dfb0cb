#include "Printable.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <langinfo.h>
#include <strings.h>

#include "DeviceText.h"

namespace {

// Whether the locale's encoding is UTF-8. Only there does no character beyond ASCII take a byte
// that a terminal may read as a C1 control: in an 8-bit encoding a safe character can be one (in
// CP1251 U+203A is 0x9B, the CSI, and "\u203a2J" would clear the screen).
bool localeIsUtf8()
{
    const char *set = nl_langinfo(CODESET);
    return set != nullptr && (strcasecmp(set, "UTF-8") == 0 || strcasecmp(set, "UTF8") == 0);
}

// Appends one unit of the text, shown or escaped; false when it does not fit (nothing is
// written then).
bool append(const DeviceChar &c, char *out, size_t n, size_t *used)
{
    char piece[MB_LEN_MAX > 12 ? MB_LEN_MAX : 12];
    size_t len = 0;
    unsigned long u = c.value;
    if (c.kind == DeviceChar::kInvalidByte) {
        len = static_cast<size_t>(std::snprintf(piece, sizeof piece, "\\x%02lx", u));
    } else if (u == '\\') {
        std::memcpy(piece, "\\\\", 2);
        len = 2;
    } else if (c.kind == DeviceChar::kSafe && u < 0x80) {
        piece[0] = static_cast<char>(u);
        len = 1;
    } else if (c.kind != DeviceChar::kInvalidWide && u < 0x80) {
        len = static_cast<size_t>(std::snprintf(piece, sizeof piece, "\\x%02lx", u));
    } else {
        // A safe character beyond ASCII is shown when the locale is UTF-8 and can show it.
        size_t m = static_cast<size_t>(-1);
        if (c.kind == DeviceChar::kSafe && localeIsUtf8() && std::iswprint(static_cast<wint_t>(u))) {
            mbstate_t st;
            std::memset(&st, 0, sizeof st);
            m = std::wcrtomb(piece, static_cast<wchar_t>(u), &st);
        }
        if (m != static_cast<size_t>(-1) && m > 0) {
            len = m;
        } else {
            len = static_cast<size_t>(std::snprintf(piece, sizeof piece, u <= 0xFFFF ? "\\u%04lx" : "\\U%08lx", u));
        }
    }
    if (*used + len >= n) {
        return false;
    }
    std::memcpy(out + *used, piece, len);
    *used += len;
    return true;
}

const char *show(DeviceTextReader text, char *out, size_t n)
{
    if (n == 0) {
        return out;
    }
    size_t used = 0;
    DeviceChar c;
    while (text.next(&c) && append(c, out, n, &used)) {
    }
    out[used] = '\0';
    return out;
}

} // namespace

const char *printable(const wchar_t *w, char *out, size_t n) { return show(DeviceTextReader(w), out, n); }

const char *printable(const char *s, char *out, size_t n) { return show(DeviceTextReader(s), out, n); }
