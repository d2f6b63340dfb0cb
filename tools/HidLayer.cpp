#include "HidLayer.h"

#include <dlfcn.h>
#include <limits.h>

#include <cstdio>

#include "LibraryFile.h"
#include "Printable.h"
#include "ToolPaths.h"

namespace {

template <typename T> bool lookUp(void *scope, const char *name, T *out)
{
    *out = reinterpret_cast<T>(dlsym(scope, name));
    return *out != nullptr;
}

bool lookUpAll(void *scope, HidLayer *layer)
{
    return lookUp(scope, NEMBREL_HID_SYMBOL(hid_enumerate), &layer->enumerate) &&
           lookUp(scope, NEMBREL_HID_SYMBOL(hid_free_enumeration), &layer->freeEnumeration) &&
           lookUp(scope, NEMBREL_HID_SYMBOL(hid_error), &layer->error);
}

} // namespace

const HidLayer *hidLayer()
{
    static HidLayer layer;
    static bool found = false;
    if (found) {
        return &layer;
    }
    // The tool is linked with no HID library, so what the process-wide scope has is what the
    // camera library's calls bind to first.
    if (!lookUpAll(RTLD_DEFAULT, &layer)) {
        // The camera library's own hidapi is loaded from its absolute path, under the rule every
        // file the tool loads code from passes; the system's by its soname.
        const char *file = kToolPaths.hid;
        char resolved[PATH_MAX];
        char why[2 * PATH_MAX];
        if (file[0] == '/') {
            if (!trustedLibraryPath(file, resolved, sizeof resolved, why, sizeof why)) {
                char shown[PATH_MAX + 256];
                char reason[sizeof why + 256];
                std::fprintf(stderr, "nembrel-camera: the HID library %s could not be loaded: %s\n",
                             printable(file, shown, sizeof shown), printable(why, reason, sizeof reason));
                return nullptr;
            }
            file = resolved;
        }
        void *h = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr || !lookUpAll(h, &layer)) {
            const char *e = h == nullptr ? dlerror() : "it lacks the hid_ functions";
            char shown[1024];
            char named[PATH_MAX + 256];
            std::fprintf(stderr, "nembrel-camera: the HID library %s could not be loaded: %s\n",
                         printable(kToolPaths.hid, named, sizeof named),
                         printable(e != nullptr ? e : "", shown, sizeof shown));
            return nullptr;
        }
    }
    if (verbose()) {
        Dl_info info;
        char shown[1024];
        bool named = dladdr(reinterpret_cast<void *>(layer.enumerate), &info) != 0 && info.dli_fname != nullptr;
        std::fprintf(stderr, "nembrel-camera: the HID functions are those of %s\n",
                     printable(named ? info.dli_fname : "(unknown)", shown, sizeof shown));
    }
    found = true;
    return &layer;
}
