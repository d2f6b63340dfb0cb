// The Java path where file names are bytes: encoded as UTF-8, the encoding the file system's
// names are written in and the JVM's own file classes use. Narrowing to Latin-1 instead would
// turn "café.dll" into the byte 0xE9, a name of another file.
#include <cstdint>
#include <cstring>

#include "PellimorInternal.h"

namespace {

bool refuse(char (&out)[kPathBufferSize])
{
    out[0] = '\0';
    return false;
}

bool isHighSurrogate(std::uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(std::uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The UTF-8 bytes of a code point (never a surrogate) into `bytes`; returns how many.
std::size_t encode(std::uint32_t cp, unsigned char (&bytes)[4])
{
    if (cp < 0x80) {
        bytes[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

} // namespace

bool javaPathToNative(const jchar *chars, jsize length, char (&out)[kPathBufferSize])
{
    out[0] = '\0';
    if (chars == nullptr || length <= 0) {
        return false;
    }
    std::size_t used = 0;
    for (jsize i = 0; i < length; ++i) {
        std::uint32_t cp = chars[i];
        if (cp == 0 || isLowSurrogate(cp)) {
            return refuse(out);
        }
        if (isHighSurrogate(cp)) {
            // A pair stands for one character beyond U+FFFF; half of one names nothing.
            if (i + 1 >= length || !isLowSurrogate(chars[i + 1])) {
                return refuse(out);
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (chars[i + 1] - 0xDC00u);
            ++i;
        }
        unsigned char bytes[4];
        const std::size_t n = encode(cp, bytes);
        if (n > kPathBufferSize - 1 - used) {
            return refuse(out); // longer than the system takes: never looked up cut short
        }
        std::memcpy(out + used, bytes, n);
        used += n;
    }
    out[used] = '\0';
    return true;
}
