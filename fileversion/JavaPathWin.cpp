// The Java path on Windows: narrowed to Latin-1 for the version API's "A" functions.
#include "PellimorInternal.h"

bool javaPathToNative(const jchar *chars, jsize length, char (&out)[kPathBufferSize])
{
    out[0] = '\0';
    if (chars == nullptr || length <= 0 || static_cast<std::size_t>(length) >= kPathBufferSize) {
        return false;
    }
    for (jsize i = 0; i < length; ++i) {
        const jchar unit = chars[i];
        if (unit == 0 || unit > 0x00FF) {
            out[0] = '\0';
            return false;
        }
        out[i] = static_cast<char>(static_cast<unsigned char>(unit));
    }
    out[length] = '\0';
    return true;
}
