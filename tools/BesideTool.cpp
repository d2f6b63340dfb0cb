/*
 * Finds a file beside the running executable, whose folder comes from /proc/self/exe, trying the
 * installed relative path before the build one and copying the first that resolves and is readable
 * into out as an absolute path.
 */
#include "BesideTool.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

bool findBesideTool(const char *installed, const char *build, char *out, size_t n)
{
    char self[PATH_MAX];
    // readlink adds no terminator, so one byte is kept free for it.
    ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) {
        return false;
    }
    self[len] = '\0';
    char *slash = std::strrchr(self, '/');
    if (slash == nullptr) {
        return false;
    }
    *slash = '\0';
    for (const char *rel : {installed, build}) {
        char candidate[PATH_MAX];
        int w = std::snprintf(candidate, sizeof candidate, "%s/%s", self, rel);
        if (w < 0 || static_cast<size_t>(w) >= sizeof candidate) {
            continue;
        }
        char resolved[PATH_MAX];
        if (realpath(candidate, resolved) != nullptr && access(resolved, R_OK) == 0) {
            int r = std::snprintf(out, n, "%s", resolved);
            // False also when out cannot hold the whole path, rather than giving a cut one.
            return r >= 0 && static_cast<size_t>(r) < n;
        }
    }
    return false;
}
