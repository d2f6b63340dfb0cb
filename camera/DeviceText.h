// Text that comes from the camera or the HID layer (a manufacturer text, a device path, an error
// text): which of its characters may be shown as they are. One rule, the same in every locale,
// for the library's log (which writes '?' for what it refuses) and for the tool (which escapes
// it), so that such a text can neither end a line and forge one of its own, nor steer the
// terminal that shows it, nor reorder or hide what follows it on the screen.
#ifndef NEMBREL_DEVICE_TEXT_H
#define NEMBREL_DEVICE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cwchar>

// One unit of a device text as it is read.
struct DeviceChar {
    enum Kind {
        kSafe,        // a character that may be shown as it is
        kRefused,     // a character that must not reach a log or a terminal raw
        kInvalidByte, // a byte of a narrow text that does not begin a character of UTF-8
        kInvalidWide, // a wide value that is no character (a surrogate, or above U+10FFFF)
    };
    Kind kind;
    uint32_t value; // the character, the byte or the wide value
};

// Refused: the C0 controls (below U+0020; the blank is kept), DEL, the C1 controls
// (U+0080-U+009F), the direction marks, embeddings, overrides and isolates (U+061C, U+200E/F,
// U+202A-U+202E, U+2066-U+2069), the line and paragraph separators (U+2028/9), the invisible
// characters that join, separate or annotate others (U+200B-U+200D, U+2060-U+206F, U+FEFF,
// U+FFF9-U+FFFB) and the tag characters (U+E0000-U+E007F).
bool isSafeCharacter(uint32_t c);

// Reads a device text one unit at a time: a wide text as hidapi hands it out (one character per
// wchar_t), or a narrow one (a path) as UTF-8, the file system's encoding on Linux, whatever the
// locale. A null text is empty.
class DeviceTextReader {
public:
    explicit DeviceTextReader(const wchar_t *w) : wide_(w) {}
    explicit DeviceTextReader(const char *s) : narrow_(reinterpret_cast<const unsigned char *>(s)) {}
    // The next unit; false at the end of the text.
    bool next(DeviceChar *c);

private:
    const wchar_t *wide_ = nullptr;
    const unsigned char *narrow_ = nullptr;
};

// Writes the UTF-8 form of character c (at most 4 bytes) to out; gives its length.
size_t encodeUtf8(uint32_t c, char *out);

// The length of the first len bytes of UTF-8 text without a character cut short at their end.
size_t wholeUtf8Length(const char *s, size_t len);

#endif
