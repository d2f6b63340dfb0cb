// Logs made of numbered lines of one width, and what trimming one of them keeps: a kept line is
// then easy to tell from a torn one, and the trimming rule's end drops none of them.
#ifndef TESTS_CAMERA_LOGTESTLINES_H
#define TESTS_CAMERA_LOGTESTLINES_H

#include <cstdio>
#include <string>

// Lines of `width` bytes, line feed included, up to about `total` bytes; each one numbered.
inline std::string evenLines(size_t total, size_t width, const char *tag)
{
    std::string s;
    char line[256];
    for (int i = 0; s.size() < total; ++i) {
        int n = snprintf(line, sizeof line, "%s %08d ", tag, i);
        std::string l(line, static_cast<size_t>(n));
        l.append(width - 1 - l.size(), '.');
        s += l + "\n";
    }
    return s;
}

// The newest ~1.4 MB of whole lines of a file of even lines (no line is dropped at the end).
inline std::string trimmedEven(const std::string &s, size_t width)
{
    size_t cut = (s.size() - 1400000) / width * width;
    return s.substr(cut);
}

#endif
