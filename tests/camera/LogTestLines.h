// Logs made of numbered lines of one width, and what trimming one of them keeps: a kept line is
// then easy to tell from a torn one, and the trimming rule's end drops none of them. And a
// writer of such lines through the library (run in another process), with the count of what
// reached the log.
#ifndef TESTS_CAMERA_LOGTESTLINES_H
#define TESTS_CAMERA_LOGTESTLINES_H

#include "CameraFixture.h"
#include "LogTrim.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

// The width of every line of these logs, line feed included.
constexpr size_t kWidth = 80;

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

// The newest kLogTrimSize bytes, in whole lines, of a file of even lines (none dropped at the end).
inline std::string trimmedEven(const std::string &s, size_t width)
{
    size_t cut = (s.size() - kLogTrimSize) / width * width;
    return s.substr(cut);
}

// Opens the log in the working directory and writes `lines` lines "new <n> ...." of kWidth bytes
// through the library, paceUs apart. Before line `waitAt`, it waits for `waitFd` to reach its end
// (the other side closes it), so that a writer can be made to overlap a given trim.
inline void writeNumberedLines(int lines, unsigned paceUs, int waitAt = -1, int waitFd = -1)
{
    char buf[16];
    LogFileUI::init(buf);
    char text[128];
    for (int i = 0; i < lines; ++i) {
        if (i == waitAt) {
            char c;
            while (read(waitFd, &c, 1) > 0) {
            }
        }
        // 24 bytes of time, a tab, the text and a line feed: kWidth bytes in all.
        int n = snprintf(text, sizeof text, "new %08d ", i);
        memset(text + n, '.', kWidth - 26 - static_cast<size_t>(n));
        text[kWidth - 26] = '\0';
        LogFileUI::print(text);
        if (paceUs > 0) {
            usleep(paceUs);
        }
    }
}

struct Tally {
    int found = 0;
    int missing = 0;
    int torn = 0;
    int disordered = 0; // out of order, or there twice
};

// The numbered lines in the log (banners and "old" lines aside), each failure reported.
inline Tally tallyNumberedLines(int lines)
{
    Tally t;
    int next = 0;
    for (const std::string &line : rawLogLines()) {
        if (line.find("INIT") != std::string::npos || line.compare(0, 4, "old ") == 0) {
            continue;
        }
        int i = -1;
        if (line.size() != kWidth - 1 || sscanf(line.c_str() + 25, "new %d", &i) != 1) {
            ++t.torn;
            ADD_FAILURE() << "not a whole line: '" << line.substr(0, 100) << "'";
            continue;
        }
        if (i < next) {
            ++t.disordered;
            ADD_FAILURE() << "line " << i << " out of order or there twice";
            continue;
        }
        if (i > next) {
            t.missing += i - next;
            ADD_FAILURE() << "lines " << next << " to " << i - 1 << " are missing";
        }
        next = i + 1;
        ++t.found;
    }
    t.missing += lines - next;
    return t;
}

#endif
