// The one operation the library needs of the platform: a file's fixed file version.
// Implemented by FileVersionQueryWin.cpp (the Windows version API) and by
// FileVersionQueryPE.cpp (our own PE reader) elsewhere.
#pragma once

#include <cstdint>

#include "VersionProblem.h"

// For a NUL-terminated path in the bytes the platform opens: true with `fileVersionMS` and
// `fileVersionLS` set from the file's VS_FIXEDFILEINFO, false (both untouched) when there is none
// or the file cannot be read; why (may be null) then says which (VersionProblem::None when found).
bool queryFileVersion(const char *path, std::uint32_t *fileVersionMS, std::uint32_t *fileVersionLS,
                      VersionProblem *why = nullptr);
