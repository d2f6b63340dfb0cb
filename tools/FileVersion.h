// A file's version through the version library Pellimor, as the Java host would get it.
#pragma once

#include <cstddef>

// Calls Pellimor's JNI export with a minimal JNI environment of our own and copies its text
// ("a.b.c.d", "0.0.0.0" when there is no readable version) into out. The path is taken as
// UTF-8 and handed over as UTF-16, the way the JVM hands a Java string over. Returns false when
// the path is not valid UTF-8 (nothing is looked up then) or the export gave no text.
bool fileVersion(const char *path, char *out, size_t n);

// Decodes UTF-8 into UTF-16 units: *units of them, never more than n (the text is cut before a
// character that does not fit). False, with no units, when the text is not valid UTF-8 anywhere
// (a byte of another encoding, an overlong form, an encoded surrogate, a byte that begins no
// character): such a name would reach the library as another one.
bool utf8ToUtf16(const char *utf8, unsigned short *out, size_t n, size_t *units);

// `version <path>`: prints the version; returns an exit code (kExitUsage for a path that is not
// valid UTF-8).
int printFileVersion(const char *path);
