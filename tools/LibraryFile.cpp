/*
 * Picks the library file for each ToolLibrary and loads it only after its path passes a check. The
 * file is the one given to chooseLibraryFile, otherwise the one in kToolPaths. loadToolLibrary
 * runs it through trustedLibraryPath, which walks the absolute path with PathWalk under a strict
 * policy and turns the reason the walk stopped into a message; only then is the resolved path
 * passed to dlopen. chooseLibraryFile and setVerbose must be called before any load for their
 * choices to count.
 */
#include "LibraryFile.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "PathWalk.h"
#include "Printable.h"
#include "ToolPaths.h"

namespace {

// Indexed by slot(); only the pointer is stored, so the chosen path's text must stay alive for the
// rest of the run.
const char *gChosen[3] = {nullptr, nullptr, nullptr};
bool gVerbose = false;

// Relies on the enum's three values being 0, 1 and 2, matching gChosen's three slots.
size_t slot(ToolLibrary which) { return static_cast<size_t>(which); }

// Always returns false, so a check can end with `return refuse(...)`. If formatting fails, why is
// left empty rather than holding partial text.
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
    // Refused here because otherwise an empty relative path would become the working directory
    // plus "/", which names a folder.
    if (path[0] == '\0') {
        return refuse(why, whySize, "the path is empty");
    }
    // Walked from "/", so that the folders above the working directory are checked too.
    char full[PATH_MAX];
    int w;
    if (path[0] == '/') {
        w = std::snprintf(full, sizeof full, "%s", path);
    } else {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            return refuse(why, whySize, "the working directory cannot be named (%s)", std::strerror(errno));
        }
        w = std::snprintf(full, sizeof full, "%s/%s", cwd, path);
    }
    // A negative or too-large count means the text was cut short, and a cut path could name a
    // different file, so it is refused.
    if (w < 0 || static_cast<size_t>(w) >= sizeof full) {
        return refuse(why, whySize, "the path is too long");
    }
    PathPolicy policy;
    // Every folder on the way is closed to others, so a link's name cannot be taken over
    // between the look at it and the read of its text, even where there is no O_PATH.
    policy.linksByName = true;
    policy.ownersTrusted = true;
    policy.closedToOthers = true;
    policy.keepText = true;
    PathWalk walk;
    // On success, walk.text() is the full path with every link followed.
    if (walk.walk(full, policy)) {
        w = std::snprintf(resolved, resolvedSize, "%s", walk.text());
        if (w < 0 || static_cast<size_t>(w) >= resolvedSize) {
            return refuse(why, whySize, "the path is too long");
        }
        return true;
    }
    char shown[PATH_MAX + 256];
    printable(walk.text(), shown, sizeof shown);
    // When the walk stops at "/" itself, the message names the root rather than echoing the path.
    const bool atRoot = std::strcmp(walk.at(), "/") == 0;
    switch (walk.stop()) {
    case PathStop::System:
        return refuse(why, whySize, "%s: %s", shown, std::strerror(walk.error()));
    case PathStop::LinkOfOthers:
    case PathStop::OwnerOfOthers:
        if (atRoot) {
            return refuse(why, whySize, "/ may be changed by other users");
        }
        // walk.value() holds the owner's uid for the owner stops and the mode for OpenToOthers.
        return refuse(why, whySize, "%s belongs to another user (uid %u)", shown, walk.value());
    case PathStop::OpenToOthers:
        if (atRoot) {
            return refuse(why, whySize, "/ may be changed by other users");
        }
        return refuse(why, whySize, "%s may be written by other users (mode %03o)", shown, walk.value());
    case PathStop::TooManyLinks:
        return refuse(why, whySize, "%s: more than %d symbolic links on the way", shown, kMaxPathLinks);
    case PathStop::LinkUnreadable:
        return refuse(why, whySize, "%s: the link cannot be read", shown);
    case PathStop::NotADirectory:
        return refuse(why, whySize, "%s is not a folder", shown);
    case PathStop::NotRegular:
        return refuse(why, whySize, "%s is not a regular file", shown);
    // For example, "lib/." stops at "." and the message ends in "/."; "lib/" stops at an empty
    // name and the message ends in "/".
    case PathStop::NamesADirectory:
        // "lib/.", "lib/.." or "lib/" names the folder, whatever lib is: never a file to load.
        return refuse(why, whySize, "%s: a path that ends in \"/%s\" names a folder, not a file", shown,
                      std::strcmp(walk.at(), ".") == 0 || std::strcmp(walk.at(), "..") == 0 ? walk.at() : "");
    case PathStop::Changed:
        return refuse(why, whySize, "%s changed while it was checked", shown);
    case PathStop::TooLong:
        return refuse(why, whySize, "the path is too long");
    // These stops fall through to the general "cannot be checked" message below.
    case PathStop::None:
    case PathStop::LinkNotFollowed: // not asked of the tool's files
    case PathStop::LinkHardLinked:
    case PathStop::HardLinked:
        break;
    }
    return refuse(why, whySize, "%s cannot be checked", shown);
}

void *loadToolLibrary(ToolLibrary which, int flags)
{
    const char *path = libraryFile(which);
    char resolved[PATH_MAX];
    char why[2 * PATH_MAX];
    char shown[PATH_MAX + 256];
    printable(path, shown, sizeof shown);
    // The check comes before any dlopen, so a file that fails it is never mapped into the process.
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
    // Names the resolved path, so -v shows the real file after links are followed; shown is reused
    // to hold it.
    if (gVerbose) {
        std::fprintf(stderr, "nembrel-camera: loaded %s, %s\n", libraryRole(which),
                     printable(resolved, shown, sizeof shown));
    }
    return h;
}
