#include "VersionLibrary.h"

#include <dlfcn.h>

#include <cstdio>

#include "LibraryFile.h"

VersionExport versionExport()
{
    static VersionExport query = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        void *h = loadToolLibrary(ToolLibrary::kVersion, RTLD_NOW | RTLD_LOCAL);
        if (h != nullptr) {
            query = reinterpret_cast<VersionExport>(
                dlsym(h, "Java_rizever_1client_1imaging_cam_RadidOdiDLLDlg_GetFileVersionInfoDLL"));
            if (query == nullptr) {
                std::fprintf(stderr, "nembrel-camera: the version library has no "
                                     "GetFileVersionInfoDLL export: is it libPellimor?\n");
            }
        }
    }
    return query;
}
