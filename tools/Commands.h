// The tool's commands and options, each in one table that drives the parsing, the dispatch,
// "did you mean", --help and the manual page (ManualPage.cpp).
#pragma once

#include <cstddef>
#include <cstdio>

// What a command loads before it runs: the camera library opens its log in the working directory.
enum class Loads { kNothing, kVersionLibrary, kHidLayer, kCameraLibrary };

struct Command {
    const char *name;
    const char *argument;  // the one argument it takes ("PATH"), or null for none
    Loads loads;
    const char *help;      // what it does, for --help and the manual page
    int (*run)(const char *argument);
};

extern const Command kCommands[];
extern const size_t kCommandCount;
constexpr size_t kMaxCommands = 24;  // room for the tables built from it

// The row of that name, or null.
const Command *findCommand(const char *name);

enum OptionId {
    kOptionHelp = 'h',
    kOptionVerbose = 'v',
    kOptionSimulate = 256,
    kOptionVersion,
    kOptionCameraLibrary,
    kOptionVersionLibrary,
    kOptionSimulatorLibrary,
    kOptionLogDir,
    kOptionJson,
};

struct ToolOption {
    const char *name;      // the long name
    char shortName;        // or 0
    const char *argument;  // what it takes ("MODEL"), or null
    OptionId id;
    const char *help;
};

extern const ToolOption kToolOptions[];
extern const size_t kToolOptionCount;
constexpr size_t kMaxToolOptions = 24;  // room for getopt's tables

// The text of --help.
void printHelp(FILE *out);

// The text of --version: the version and the library files this run would load.
void printVersion(FILE *out);

// Words of the help texts wrapped at `width` columns, the first line after `lead` (padded to
// `indent` columns, or alone on its line when longer), the others indented by `indent`.
void printWrapped(FILE *out, const char *lead, size_t indent, const char *text, size_t width);
