#include "Printable.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace {

// Characters a locale calls printable that still steer the terminal's layout (line and
// paragraph separators, direction overrides and isolates, invisible joiners): shown escaped,
// so that a device's text cannot reorder or hide what follows it.
bool steersLayout(unsigned long u)
{
    return (u >= 0x200B && u <= 0x200F) || (u >= 0x2028 && u <= 0x202E) || (u >= 0x2060 && u <= 0x206F) ||
           u == 0x061C || u == 0xFEFF || (u >= 0xFFF9 && u <= 0xFFFB);
}

// Appends one character, shown or escaped; false when it does not fit (nothing is written).
bool append(wchar_t c, char *out, size_t n, size_t *used)
{
    char piece[MB_LEN_MAX > 12 ? MB_LEN_MAX : 12];
    size_t len = 0;
    unsigned long u = static_cast<unsigned long>(static_cast<wint_t>(c));
    if (u == '\\') {
        std::memcpy(piece, "\\\\", 2);
        len = 2;
    } else if (u < 0x80) {
        if (u >= 0x20 && u < 0x7F) {
            piece[0] = static_cast<char>(u);
            len = 1;
        } else {
            len = static_cast<size_t>(std::snprintf(piece, sizeof piece, "\\x%02lx", u));
        }
    } else {
        mbstate_t st;
        std::memset(&st, 0, sizeof st);
        size_t m = std::iswprint(static_cast<wint_t>(c)) && !steersLayout(u) ? std::wcrtomb(piece, c, &st)
                                                                             : static_cast<size_t>(-1);
        if (m != static_cast<size_t>(-1) && m > 0) {
            len = m;
        } else {
            len = static_cast<size_t>(
                std::snprintf(piece, sizeof piece, u <= 0xFFFF ? "\\u%04lx" : "\\U%08lx", u & 0xFFFFFFFFUL));
        }
    }
    if (*used + len >= n) {
        return false;
    }
    std::memcpy(out + *used, piece, len);
    *used += len;
    return true;
}

} // namespace

const char *printable(const wchar_t *w, char *out, size_t n)
{
    if (n == 0) {
        return out;
    }
    size_t used = 0;
    for (; w != nullptr && *w != L'\0'; ++w) {
        if (!append(*w, out, n, &used)) {
            break;
        }
    }
    out[used] = '\0';
    return out;
}

const char *printable(const char *s, char *out, size_t n)
{
    if (n == 0) {
        return out;
    }
    size_t used = 0;
    size_t left = s != nullptr ? std::strlen(s) : 0;
    mbstate_t st;
    std::memset(&st, 0, sizeof st);
    while (left > 0) {
        wchar_t c = 0;
        size_t m = std::mbrtowc(&c, s, left, &st);
        if (m == static_cast<size_t>(-1) || m == static_cast<size_t>(-2) || m == 0) {
            // Not a character here: show the byte itself.
            std::memset(&st, 0, sizeof st);
            char piece[8];
            int len = std::snprintf(piece, sizeof piece, "\\x%02x", static_cast<unsigned char>(*s));
            if (used + static_cast<size_t>(len) >= n) {
                break;
            }
            std::memcpy(out + used, piece, static_cast<size_t>(len));
            used += static_cast<size_t>(len);
            ++s;
            --left;
            continue;
        }
        if (!append(c, out, n, &used)) {
            break;
        }
        s += m;
        left -= m;
    }
    out[used] = '\0';
    return out;
}
