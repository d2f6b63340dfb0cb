// The version library's one export, for `version PATH`.
#pragma once

#include "Pellimor.h"

using VersionExport = decltype(&Java_rizever_1client_1imaging_cam_RadidOdiDLLDlg_GetFileVersionInfoDLL);

// Pellimor's export from its file (the one the build fixed, or --version-library), loaded at the
// first call; null after saying why on stderr.
VersionExport versionExport();

// The version library's getVersionProblemCode, or null when it has none (an older library);
// loads the library as versionExport() does.
using VersionProblemCode = decltype(&getVersionProblemCode);
VersionProblemCode versionProblemCode();
