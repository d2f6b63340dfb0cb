// Text from the camera or the HID layer: one table of sequences, read by the camera library's test
// (the log, which writes '?' for what the device-text rule refuses) and by the tool's (its output,
// which escapes it). A row's wide text goes in as a manufacturer text and as an error text, its
// narrow text (UTF-8, or bytes that are not) as a device path; an empty one is not used. Each is
// checked in the C locale and in C.UTF-8 (the tool's also in two 8-bit locales, where it shows
// what it shows in C): the log's bytes are the same in all.
#ifndef TESTS_CASES_DEVICE_TEXT_CASES_H
#define TESTS_CASES_DEVICE_TEXT_CASES_H

#include <ostream>
#include <string>
#include <vector>

struct DeviceTextCase {
    const char *name;
    std::wstring wide;
    std::string narrow;
    std::string logged;    // what the log shows (a line of its is cut to 1023 bytes, between characters)
    std::string shownC;    // what the tool shows in the C locale
    std::string shownUtf8; // what the tool shows in C.UTF-8
};

inline void PrintTo(const DeviceTextCase &c, std::ostream *os) { *os << c.name; }

inline std::string repeated(const std::string &s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

inline const std::vector<DeviceTextCase> &deviceTextCases()
{
    // A wide text holding values that no literal may hold.
    auto wide = [](std::initializer_list<unsigned> units) {
        std::wstring w;
        for (unsigned u : units) {
            w.push_back(static_cast<wchar_t>(u));
        }
        return w;
    };
    static const std::vector<DeviceTextCase> cases = {
        {"PlainAsciiStays", L"Panasonic 2.0 /dev/hidraw1", "Panasonic 2.0 /dev/hidraw1", "Panasonic 2.0 /dev/hidraw1",
         "Panasonic 2.0 /dev/hidraw1", "Panasonic 2.0 /dev/hidraw1"},
        {"UnitSeparatorAndDelRefusedBlankKept", L"a\x1f b\x7f", "a\x1f b\x7f", "a? b?", "a\\x1f b\\x7f",
         "a\\x1f b\\x7f"},
        {"LineEndsAndTabCannotForgeALine", L"Pana\nFri Dec 11 15:47:30 2026\tforged\r",
         "Pana\nFri Dec 11 15:47:30 2026\tforged\r", "Pana?Fri Dec 11 15:47:30 2026?forged?",
         "Pana\\x0aFri Dec 11 15:47:30 2026\\x09forged\\x0d", "Pana\\x0aFri Dec 11 15:47:30 2026\\x09forged\\x0d"},
        {"EscapeSequencesAndBell", L"\x1b[2J\x1b]0;title\x07x", "\x1b[2J\x1b]0;title\x07x", "?[2J?]0;title?x",
         "\\x1b[2J\\x1b]0;title\\x07x", "\\x1b[2J\\x1b]0;title\\x07x"},
        {"C1ControlsAsCharacters",
         L"a\x85\x9b\x9f"
         L"b",
         "a\xc2\x85\xc2\x9b\xc2\x9f"
         "b",
         "a???b", "a\\u0085\\u009b\\u009fb", "a\\u0085\\u009b\\u009fb"},
        {"RawC1Bytes", L"",
         "a\x85\x9b"
         "b",
         "a??b", "a\\x85\\x9bb", "a\\x85\\x9bb"},
        // A byte that begins no character, a lead byte without its follower, overlong forms, a
        // surrogate, a value above U+10FFFF and a character cut short by the end: '?' a byte.
        {"InvalidUtf8", L"", "a\xff\xc3(\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80z\xe2\x82",
         "a??"
         "(?????????z??",
         "a\\xff\\xc3(\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80z\\xe2\\x82",
         "a\\xff\\xc3(\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80z\\xe2\\x82"},
        // Overlong forms of '/' in two (lead byte 0xC1), three and four bytes, and a lead byte
        // beyond U+10FFFF.
        {"OverlongSlashesAndLeadBytesBeyondUnicode", L"",
         "a\xc1\xaf\xe0\x80\xaf\xf0\x80\x80\xaf\xf5\x80\x80\x80"
         "b",
         "a?????????????b", "a\\xc1\\xaf\\xe0\\x80\\xaf\\xf0\\x80\\x80\\xaf\\xf5\\x80\\x80\\x80b",
         "a\\xc1\\xaf\\xe0\\x80\\xaf\\xf0\\x80\\x80\\xaf\\xf5\\x80\\x80\\x80b"},
        {"WideValuesThatAreNoCharacter", wide({'a', 0x110000, 0xD800, 0xDFFF, 0xFFFFFFFF, 'b'}), "", "a????b",
         "a\\U00110000\\ud800\\udfff\\Uffffffffb", "a\\U00110000\\ud800\\udfff\\Uffffffffb"},
        {"DirectionMarksOverridesAndIsolates",
         L"a\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069\u061c\u200e\u200fb",
         "a\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069\u061c\u200e\u200fb", "a????????????b",
         "a\\u202a\\u202b\\u202c\\u202d\\u202e\\u2066\\u2067\\u2068\\u2069\\u061c\\u200e\\u200fb",
         "a\\u202a\\u202b\\u202c\\u202d\\u202e\\u2066\\u2067\\u2068\\u2069\\u061c\\u200e\\u200fb"},
        {"LineAndParagraphSeparators", L"a\u2028b\u2029c", "a\u2028b\u2029c", "a?b?c", "a\\u2028b\\u2029c",
         "a\\u2028b\\u2029c"},
        {"TagCharacters", L"a\U000E0001\U000E0041\U000E007Fb", "a\U000E0001\U000E0041\U000E007Fb", "a???b",
         "a\\U000e0001\\U000e0041\\U000e007fb", "a\\U000e0001\\U000e0041\\U000e007fb"},
        {"InvisibleJoinersAndMarks", L"a\u200b\u200d\u2060\u206f\ufeff\ufffbb",
         "a\u200b\u200d\u2060\u206f\ufeff\ufffbb", "a??????b", "a\\u200b\\u200d\\u2060\\u206f\\ufeff\\ufffbb",
         "a\\u200b\\u200d\\u2060\\u206f\\ufeff\\ufffbb"},
        // The neighbours of the refused ranges are characters like any other.
        {"NeighboursOfTheRefusedRangesStay", L"a\u061b\u200a\u2010\u2027\u202f\u205f\u2070\ufffcb",
         "a\u061b\u200a\u2010\u2027\u202f\u205f\u2070\ufffcb", "a\u061b\u200a\u2010\u2027\u202f\u205f\u2070\ufffcb",
         "a\\u061b\\u200a\\u2010\\u2027\\u202f\\u205f\\u2070\\ufffcb",
         "a\u061b\u200a\u2010\u2027\u202f\u205f\u2070\ufffcb"},
        // Letters are the device's to choose: the log holds them as UTF-8 in any locale; the tool
        // shows them where the locale can.
        {"LettersBeyondAsciiStay", L"M\u00fcller \u00e9\u0151\u4e2d\u3042\U0001F600",
         "M\u00fcller \u00e9\u0151\u4e2d\u3042\U0001F600", "M\u00fcller \u00e9\u0151\u4e2d\u3042\U0001F600",
         "M\\u00fcller \\u00e9\\u0151\\u4e2d\\u3042\\U0001f600", "M\u00fcller \u00e9\u0151\u4e2d\u3042\U0001F600"},
        // Where UTF-8 changes length: DEL and U+0080 are refused, the rest written with their bytes.
        {"Utf8LengthEdges", L"\u007f\u0080\u07ff\u0800\uffff\U00010000\U0010FFFF",
         "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         "??\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         "\\x7f\\u0080\\u07ff\\u0800\\uffff\\U00010000\\U0010ffff",
         "\\x7f\\u0080\xdf\xbf\xe0\xa0\x80\\uffff\xf0\x90\x80\x80\\U0010ffff"},
        // Safe characters whose form in an 8-bit locale is 0x9B, the CSI (U+203A in CP1251,
        // U+2321 in KOI8-R): outside a UTF-8 locale the tool shows them escaped.
        {"CharactersThatAreC1BytesInEightBitLocales", L"\u203a2J \u23212J \u00e9", "\u203a2J \u23212J \u00e9",
         "\u203a2J \u23212J \u00e9", "\\u203a2J \\u23212J \\u00e9", "\u203a2J \u23212J \u00e9"},
        // Just outside the refused ranges.
        // U+E0080, just past the tags, is no character yet: the log keeps it, the tool escapes it.
        {"NeighboursOfTheRefusedStay", L"a\u00a0\u200a\u2027\u202f\u2070\U000E0080\U000E0100b",
         "a\u00a0\u200a\u2027\u202f\u2070\U000E0080\U000E0100b", "a\u00a0\u200a\u2027\u202f\u2070\U000E0080\U000E0100b",
         "a\\u00a0\\u200a\\u2027\\u202f\\u2070\\U000e0080\\U000e0100b",
         "a\u00a0\u200a\u2027\u202f\u2070\\U000e0080\U000E0100b"},
        {"BackslashStaysInTheLogAndIsDoubledOnScreen", L"C:\\x1b", "C:\\x1b", "C:\\x1b", "C:\\\\x1b", "C:\\\\x1b"},
        // Longer than a log line: the log cuts it between two characters, the tool shows it whole.
        {"PathOfMoreThan1024Bytes", L"", "/dev/hidraw-" + repeated("\u00e9", 700) + "\x1b[2J",
         "/dev/hidraw-" + repeated("\u00e9", 700) + "?[2J", "/dev/hidraw-" + repeated("\\u00e9", 700) + "\\x1b[2J",
         "/dev/hidraw-" + repeated("\u00e9", 700) + "\\x1b[2J"},
        // Four-byte characters whose 250th has three of its bytes within the line's 1023.
        {"PathCutInsideAFourByteCharacter", L"", "/dev/hidraw-xy" + repeated("\U0001F600", 300),
         "/dev/hidraw-xy" + repeated("\U0001F600", 300), "/dev/hidraw-xy" + repeated("\\U0001f600", 300),
         "/dev/hidraw-xy" + repeated("\U0001F600", 300)},
    };
    return cases;
}

#endif
