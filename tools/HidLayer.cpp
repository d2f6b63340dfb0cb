#include "HidLayer.h"

#include <dlfcn.h>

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
    return lookUp(scope, "hid_enumerate", &layer->enumerate) &&
           lookUp(scope, "hid_free_enumeration", &layer->freeEnumeration) &&
           lookUp(scope, "hid_error", &layer->error);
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
        void *h = dlopen(kToolPaths.hid, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr || !lookUpAll(h, &layer)) {
            const char *e = h == nullptr ? dlerror() : "it lacks the hid_ functions";
            char shown[1024];
            std::fprintf(stderr, "nembrel-camera: the HID library %s could not be loaded: %s\n", kToolPaths.hid,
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
