#include "DeviceText.h"

bool isSafeCharacter(uint32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
        return false;
    }
    if (c < 0x061C) {
        return true;
    }
    return !(c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
             (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
             (c >= 0xE0000 && c <= 0xE007F));
}

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The character of well-formed UTF-8 at s (no overlong form, no surrogate, nothing above
// U+10FFFF): its length, or 0 when s does not begin one. The text's terminator is no
// continuation byte, so nothing is read past it.
size_t decodeUtf8(const unsigned char *s, uint32_t *c)
{
    unsigned char b = s[0];
    if (b < 0x80) {
        *c = b;
        return 1;
    }
    size_t len;
    uint32_t value;
    unsigned char low = 0x80; // the bounds of the second byte, which rule out the ill-formed
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        value = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        value = b & 0x0Fu;
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        value = b & 0x07u;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (s[1] < low || s[1] > high) {
        return 0;
    }
    for (size_t i = 1; i < len; ++i) {
        if (!isContinuation(s[i])) {
            return 0;
        }
        value = (value << 6) | (s[i] & 0x3Fu);
    }
    *c = value;
    return len;
}

} // namespace

bool DeviceTextReader::next(DeviceChar *c)
{
    if (wide_ != nullptr) {
        if (*wide_ == L'\0') {
            return false;
        }
        // wchar_t is signed here: a negative value is taken as the large number it is.
        uint32_t w = static_cast<uint32_t>(*wide_++);
        if (w > 0x10FFFF || (w >= 0xD800 && w <= 0xDFFF)) {
            *c = {DeviceChar::kInvalidWide, w};
        } else {
            *c = {isSafeCharacter(w) ? DeviceChar::kSafe : DeviceChar::kRefused, w};
        }
        return true;
    }
    if (narrow_ == nullptr || *narrow_ == '\0') {
        return false;
    }
    uint32_t value = 0;
    size_t len = decodeUtf8(narrow_, &value);
    if (len == 0) {
        *c = {DeviceChar::kInvalidByte, *narrow_++};
        return true;
    }
    narrow_ += len;
    *c = {isSafeCharacter(value) ? DeviceChar::kSafe : DeviceChar::kRefused, value};
    return true;
}

size_t encodeUtf8(uint32_t c, char *out)
{
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

size_t wholeUtf8Length(const char *s, size_t len)
{
    // Back over the continuation bytes at the end (a character has at most three) to the byte
    // that leads them, and keep them only when that byte announces no more than are there.
    size_t lead = len;
    while (lead > 0 && len - lead < 3 && isContinuation(static_cast<unsigned char>(s[lead - 1]))) {
        --lead;
    }
    if (lead == 0) {
        return len;
    }
    unsigned char b = static_cast<unsigned char>(s[lead - 1]);
    size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return len - (lead - 1) >= need ? len : lead - 1;
}
