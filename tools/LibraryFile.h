// The library files the tool loads code from: which ones, and the rule a file must pass first.
#pragma once

#include <cstddef>

enum class ToolLibrary { kCamera, kVersion, kSimulator };

// "the camera library", "the version library", "the simulated camera".
const char *libraryRole(ToolLibrary which);

// Takes path (an option on the command line) instead of the built-in file for `which`.
void chooseLibraryFile(ToolLibrary which, const char *path);

// The file that is loaded for `which`: the one chosen, else the one the build fixed.
const char *libraryFile(ToolLibrary which);

// With -v, every library the tool loads is named on stderr, as the file it really is.
void setVerbose(bool on);
bool verbose();

// Whether code may be loaded from path: only from a file that nobody but root and this user can
// change or put in its place. So every component of the path, the folders on the way and the
// file, belongs to root or to this user, no folder may be written by others unless it has the
// sticky bit (as /tmp: others cannot rename or remove an entry there that is not theirs), and
// the file is a regular one that others may not write; a path that ends in "/", "/." or "/.."
// names a folder and is refused. A symbolic link on the way is followed only if it is root's or
// this user's, at most kMaxPathLinks (8) of them. A relative path is taken from the working
// directory. Each component is looked at through a descriptor of the folder before it
// (platform/PathWalk.h). On success, resolved gets the path with every link followed; otherwise
// why gets the first component that fails and why.
bool trustedLibraryPath(const char *path, char *resolved, size_t resolvedSize, char *why, size_t whySize);

// Loads `which` (dlopen with flags) after checking its file; null after saying on stderr which
// library could not be loaded and why. The library stays loaded for the rest of the process.
void *loadToolLibrary(ToolLibrary which, int flags);
