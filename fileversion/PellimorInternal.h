// Pieces of the export that the tests reach without a JVM. Not exported from the library.
#pragma once

#include <jni.h>

#include <climits>
#include <cstddef>

#include "VersionProblem.h"

#if defined(_WIN32)
// The narrow path the version API takes: at most 255 bytes of path and the terminating NUL.
constexpr std::size_t kPathBufferSize = 256;
#elif defined(PATH_MAX)
// The longest path the system takes, its terminating NUL included.
constexpr std::size_t kPathBufferSize = PATH_MAX;
#else
constexpr std::size_t kPathBufferSize = 4096;
#endif
// Result text buffer; "65535.65535.65535.65535" needs 24 bytes with its NUL.
constexpr std::size_t kResultBufferSize = 256;

// Converts the `length` UTF-16 code units of a Java path into the bytes the platform opens,
// terminated, in `out`: on Windows narrowed to Latin-1 for the version API's "A" functions
// (JavaPathWin.cpp), elsewhere encoded as UTF-8, the file system's and the JVM's encoding
// (JavaPathUtf8.cpp). Fails (returns false, `out` empty) for an empty path, a path holding a
// NUL (the rest would be dropped, naming another file), a character the conversion cannot
// express, or a path that does not fit `out` whole (a cut path can name another file too).
// Reads no unit at or past `length`.
bool javaPathToNative(const jchar *chars, jsize length, char (&out)[kPathBufferSize]);

// The version query on a native path: 1 with all four parts set, 0 with none set; why (may be
// null) says why not.
int GetFileVersionParts(const char *path, unsigned *part1, unsigned *part2, unsigned *part3, unsigned *part4,
                        VersionProblem *why = nullptr);
