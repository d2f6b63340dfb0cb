/*
 * Loads the version library once, at the first call of either accessor, and keeps both looked-up
 * functions in shared globals. A failed load is neither retried nor reported twice.
 */
#include "VersionLibrary.h"

#include <dlfcn.h>

#include <cstdio>

#include "LibraryFile.h"

namespace {

VersionExport gQuery = nullptr;
VersionProblemCode gProblem = nullptr;

void load()
{
    // tried is set before loading, so a library that failed to load is not tried again.
    static bool tried = false;
    if (!tried) {
        tried = true;
        // RTLD_LOCAL keeps its symbols out of the process-wide scope that the simulated HID
        // functions rely on.
        void *h = loadToolLibrary(ToolLibrary::kVersion, RTLD_NOW | RTLD_LOCAL);
        if (h != nullptr) {
            gQuery = reinterpret_cast<VersionExport>(
                dlsym(h, "Java_rizever_1client_1imaging_cam_RadidOdiDLLDlg_GetFileVersionInfoDLL"));
            // Optional: a library without it gets the tool's own guess at the reason.
            gProblem = reinterpret_cast<VersionProblemCode>(dlsym(h, "getVersionProblemCode"));
            if (gQuery == nullptr) {
                std::fprintf(stderr, "nembrel-camera: the version library has no "
                                     "GetFileVersionInfoDLL export: is it libPellimor?\n");
            }
        }
    }
}

} // namespace

VersionExport versionExport()
{
    load();
    return gQuery;
}

VersionProblemCode versionProblemCode()
{
    load();
    return gProblem;
}
