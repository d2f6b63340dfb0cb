#include "LibraryFile.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Printable.h"
#include "ToolPaths.h"

namespace {

constexpr int kMaxLinks = 8;

const char *gChosen[3] = {nullptr, nullptr, nullptr};
bool gVerbose = false;

size_t slot(ToolLibrary which) { return static_cast<size_t>(which); }

__attribute__((format(printf, 3, 4))) bool refuse(char *why, size_t n, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    if (std::vsnprintf(why, n, format, ap) < 0 && n > 0) {
        why[0] = '\0';
    }
    va_end(ap);
    return false;
}

// Appends "/name" to path (which holds len bytes); false when it does not fit.
bool append(char *path, size_t size, size_t *len, const char *name, size_t nameLen)
{
    if (*len + 1 + nameLen + 1 > size) {
        return false;
    }
    path[(*len)++] = '/';
    std::memcpy(path + *len, name, nameLen);
    *len += nameLen;
    path[*len] = '\0';
    return true;
}

} // namespace

const char *libraryRole(ToolLibrary which)
{
    switch (which) {
    case ToolLibrary::kCamera: return "the camera library";
    case ToolLibrary::kVersion: return "the version library";
    case ToolLibrary::kSimulator: return "the simulated camera";
    }
    return "a library";
}

void chooseLibraryFile(ToolLibrary which, const char *path) { gChosen[slot(which)] = path; }

const char *libraryFile(ToolLibrary which)
{
    if (gChosen[slot(which)] != nullptr) {
        return gChosen[slot(which)];
    }
    switch (which) {
    case ToolLibrary::kCamera: return kToolPaths.camera;
    case ToolLibrary::kVersion: return kToolPaths.version;
    case ToolLibrary::kSimulator: return kToolPaths.simulator;
    }
    return "";
}

void setVerbose(bool on) { gVerbose = on; }

bool verbose() { return gVerbose; }

bool trustedLibraryPath(const char *path, char *resolved, size_t resolvedSize, char *why, size_t whySize)
{
    // What is left to walk, and the folders walked so far (no link among them; "" is the root).
    char pending[2 * PATH_MAX];
    char done[PATH_MAX] = "";
    size_t doneLen = 0;
    int w;
    if (path[0] == '/') {
        w = std::snprintf(pending, sizeof pending, "%s", path);
    } else {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            return refuse(why, whySize, "the working directory cannot be named (%s)", std::strerror(errno));
        }
        w = std::snprintf(pending, sizeof pending, "%s/%s", cwd, path);
    }
    if (w < 0 || static_cast<size_t>(w) >= sizeof pending) {
        return refuse(why, whySize, "the path is too long");
    }
    unsigned me = static_cast<unsigned>(geteuid());
    struct stat st;
    if (lstat("/", &st) != 0 || (st.st_uid != 0 && st.st_uid != me) ||
        ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)) {
        return refuse(why, whySize, "/ may be changed by other users");
    }
    int links = 0;
    size_t at = 0;
    for (;;) {
        while (pending[at] == '/') {
            ++at;
        }
        if (pending[at] == '\0') {
            break;
        }
        const char *name = pending + at;
        size_t nameLen = std::strcspn(name, "/");
        at += nameLen;
        if (nameLen == 1 && name[0] == '.') {
            continue;
        }
        if (nameLen == 2 && name[0] == '.' && name[1] == '.') {
            // done holds real folders only, so its parent is its text up to the last slash.
            char *slash = std::strrchr(done, '/');
            doneLen = slash != nullptr ? static_cast<size_t>(slash - done) : 0;
            done[doneLen] = '\0';
            continue;
        }
        char candidate[PATH_MAX];
        std::memcpy(candidate, done, doneLen + 1);
        size_t candidateLen = doneLen;
        if (!append(candidate, sizeof candidate, &candidateLen, name, nameLen)) {
            return refuse(why, whySize, "the path is too long");
        }
        char shown[PATH_MAX + 256];
        printable(candidate, shown, sizeof shown);
        if (lstat(candidate, &st) != 0) {
            return refuse(why, whySize, "%s: %s", shown, std::strerror(errno));
        }
        if (st.st_uid != 0 && st.st_uid != me) {
            return refuse(why, whySize, "%s belongs to another user (uid %u)", shown, static_cast<unsigned>(st.st_uid));
        }
        bool last = pending[at + std::strspn(pending + at, "/")] == '\0';
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) {
                return refuse(why, whySize, "%s: more than %d symbolic links on the way", shown, kMaxLinks);
            }
            char target[PATH_MAX];
            ssize_t len = readlink(candidate, target, sizeof target - 1);
            if (len <= 0) {
                return refuse(why, whySize, "%s: the link cannot be read", shown);
            }
            target[len] = '\0';
            char rest[2 * PATH_MAX];
            w = std::snprintf(rest, sizeof rest, "%s%s", target, pending + at);
            if (w < 0 || static_cast<size_t>(w) >= sizeof rest) {
                return refuse(why, whySize, "the path is too long");
            }
            std::memcpy(pending, rest, static_cast<size_t>(w) + 1);
            at = 0;
            if (target[0] == '/') {
                doneLen = 0;
                done[0] = '\0';
            }
            continue;
        }
        bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (!last) {
            if (!S_ISDIR(st.st_mode)) {
                return refuse(why, whySize, "%s is not a folder", shown);
            }
            if (othersWrite && (st.st_mode & S_ISVTX) == 0) {
                return refuse(why, whySize, "%s may be written by other users (mode %03o)", shown,
                              static_cast<unsigned>(st.st_mode & 07777));
            }
        } else {
            if (!S_ISREG(st.st_mode)) {
                return refuse(why, whySize, "%s is not a regular file", shown);
            }
            if (othersWrite) {
                return refuse(why, whySize, "%s may be written by other users (mode %03o)", shown,
                              static_cast<unsigned>(st.st_mode & 07777));
            }
        }
        std::memcpy(done, candidate, candidateLen + 1);
        doneLen = candidateLen;
    }
    if (doneLen == 0) {
        return refuse(why, whySize, "/ is not a regular file");
    }
    w = std::snprintf(resolved, resolvedSize, "%s", done);
    if (w < 0 || static_cast<size_t>(w) >= resolvedSize) {
        return refuse(why, whySize, "the path is too long");
    }
    return true;
}

void *loadToolLibrary(ToolLibrary which, int flags)
{
    const char *path = libraryFile(which);
    char resolved[PATH_MAX];
    char why[2 * PATH_MAX];
    char shown[PATH_MAX + 256];
    printable(path, shown, sizeof shown);
    if (!trustedLibraryPath(path, resolved, sizeof resolved, why, sizeof why)) {
        std::fprintf(stderr, "nembrel-camera: %s could not be loaded from %s: %s\n", libraryRole(which), shown, why);
        return nullptr;
    }
    // Every component of resolved is root's or ours and closed to others: nobody else can put
    // another file there between the check and the load.
    void *h = dlopen(resolved, flags);
    if (h == nullptr) {
        const char *e = dlerror();
        char error[1024];
        std::fprintf(stderr, "nembrel-camera: %s could not be loaded from %s: %s\n", libraryRole(which), shown,
                     printable(e != nullptr ? e : "", error, sizeof error));
        return nullptr;
    }
    if (gVerbose) {
        std::fprintf(stderr, "nembrel-camera: loaded %s, %s\n", libraryRole(which),
                     printable(resolved, shown, sizeof shown));
    }
    return h;
}
