// Libraries that belong to the tool, found from where the tool itself lies.
#pragma once

#include <cstddef>

// Resolves `installed` and then `build` (paths relative to the tool's folder) and writes the
// first that names a readable file, as an absolute path, into out. False when neither does.
bool findBesideTool(const char *installed, const char *build, char *out, size_t n);
