#include "CameraLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>

#include "BesideTool.h"
#include "Printable.h"

// Where the camera library lies, relative to the tool's folder: installed and in the build
// tree. Set by the build.
#ifndef NEMBREL_CAMERA_INSTALLED
#define NEMBREL_CAMERA_INSTALLED "../lib/libNembrel.so"
#endif
#ifndef NEMBREL_CAMERA_BUILD
#define NEMBREL_CAMERA_BUILD "../camera/libNembrel.so"
#endif

namespace {

constexpr const char kLogName[] = "HIDWrapperJ.log";

// Formats a text for a person into out; a text too long for it is cut.
__attribute__((format(printf, 3, 4))) void put(char *out, size_t n, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    if (std::vsnprintf(out, n, format, ap) < 0 && n > 0) {
        out[0] = '\0';
    }
    va_end(ap);
}

template <typename T> bool lookUp(void *lib, const char *name, T *out)
{
    void *p = dlsym(lib, name);
    if (p == nullptr) {
        std::fprintf(stderr, "nembrel-camera: the camera library has no '%s': is it libNembrel?\n", name);
        return false;
    }
    *out = reinterpret_cast<T>(p);
    return true;
}

void joinPath(const char *dir, char *out, size_t n)
{
    size_t len = std::strlen(dir);
    bool slash = len > 0 && dir[len - 1] == '/';
    put(out, n, "%s%s%s", dir, slash ? "" : "/", kLogName);
}

// Where the library's open log really lies (it may have been reached through a link), or why
// there is none: asked right after loading, because unselect closes it.
void findLog(FILE *const *log, char *out, size_t n)
{
    char shown[2 * PATH_MAX];
    if (log != nullptr && *log != nullptr) {
        char link[64];
        char real[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(*log));
        ssize_t len = readlink(link, real, sizeof real - 1);
        if (len > 0) {
            real[len] = '\0';
            put(out, n, "log: %s", printable(real, shown, sizeof shown));
            return;
        }
    }
    char cwd[PATH_MAX];
    char why[2 * PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        put(why, sizeof why, "the working directory cannot be named (%s)", std::strerror(errno));
    } else if (log == nullptr || *log == nullptr) {
        explainNoLog(cwd, why, sizeof why);
    } else {
        char path[PATH_MAX + sizeof kLogName + 1];
        joinPath(cwd, path, sizeof path);
        put(why, sizeof why, "open, probably at %s", printable(path, shown, sizeof shown));
    }
    put(out, n, "log: none (%s)", why);
}

} // namespace

// Mirrors the camera library's rule for which file may be the log: a regular file with one
// link, reached directly or through a link of this user's.
void explainNoLog(const char *dir, char *out, size_t n)
{
    char path[PATH_MAX + sizeof kLogName + 1];
    joinPath(dir, path, sizeof path);
    char shown[2 * PATH_MAX + 64];
    printable(path, shown, sizeof shown);
    unsigned me = static_cast<unsigned>(geteuid());
    struct stat st;
    if (lstat(path, &st) == 0) {
        const char *via = "";
        if (S_ISLNK(st.st_mode)) {
            if (static_cast<unsigned>(st.st_uid) != me) {
                put(out, n, "could not write %s: it is a link of another user's (uid %u), which the library does not follow",
                    shown, static_cast<unsigned>(st.st_uid));
                return;
            }
            if (stat(path, &st) != 0) {
                put(out, n, "could not write %s: it is a link to a place that cannot be written", shown);
                return;
            }
            via = "what the link leads to ";
        }
        if (!S_ISREG(st.st_mode)) {
            put(out, n, "could not write %s: %sis not a regular file", shown, via[0] != '\0' ? via : "it ");
        } else if (st.st_nlink > 1) {
            put(out, n, "could not write %s: %shas further hard links, so the library does not take it", shown,
                via[0] != '\0' ? via : "it ");
        } else if (access(path, W_OK) != 0) {
            put(out, n, "could not write %s: %sbelongs to uid %u (mode %03o) and this user (uid %u) may not write it",
                shown, via[0] != '\0' ? via : "it ", static_cast<unsigned>(st.st_uid),
                static_cast<unsigned>(st.st_mode & 0777), me);
        } else {
            put(out, n, "could not write %s", shown);
        }
        return;
    }
    if (access(dir, W_OK | X_OK) != 0) {
        char shownDir[2 * PATH_MAX];
        put(out, n, "could not write %s: this user (uid %u) may not create files in %s", shown, me,
            printable(dir, shownDir, sizeof shownDir));
        return;
    }
    put(out, n, "could not create %s", shown);
}

const CameraLibrary *loadCameraLibrary()
{
    static CameraLibrary lib;
    static bool loaded = false;
    if (loaded) {
        return &lib;
    }
    // Beside the tool (installed, or in the build tree), else by name from the system's
    // library folders. Not through the tool's RUNPATH: a sanitizer's dlopen wrapper makes the
    // lookup its own, and its library has no RUNPATH of ours.
    char path[PATH_MAX];
    const char *name = findBesideTool(NEMBREL_CAMERA_INSTALLED, NEMBREL_CAMERA_BUILD, path, sizeof path)
                           ? path
                           : "libNembrel.so";
    void *h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char *e = dlerror();
        char shown[1024];
        std::fprintf(stderr, "nembrel-camera: the camera library libNembrel.so could not be loaded: %s\n",
                     printable(e != nullptr ? e : "", shown, sizeof shown));
        return nullptr;
    }
    FILE **log = nullptr;
    void *controller = nullptr;
    bool ok = lookUp(h, "init", &lib.init) && lookUp(h, "selectDevice", &lib.selectDevice) &&
              lookUp(h, "openDevice", &lib.openDevice) && lookUp(h, "getStatus", &lib.getStatus) &&
              lookUp(h, "toggleLight", &lib.toggleLight) && lookUp(h, "toggleZoom", &lib.toggleZoom) &&
              lookUp(h, "resume", &lib.resume) && lookUp(h, "unselect", &lib.unselect) &&
              lookUp(h, NEMBREL_JNI_SYMBOL(freeze), &lib.freeze) &&
              lookUp(h, NEMBREL_JNI_SYMBOL(unfreeze), &lib.unfreeze) &&
              lookUp(h, NEMBREL_JNI_SYMBOL(save), &lib.save) &&
              lookUp(h, "gHIDWrapper", &controller) && lookUp(h, "fpLOGFILEUI", &log);
    if (!ok) {
        return nullptr;
    }
    lib.controller = static_cast<const CHIDWrapperJ *>(controller);
    findLog(log, lib.logPlace, sizeof lib.logPlace);
    loaded = true;
    return &lib;
}
