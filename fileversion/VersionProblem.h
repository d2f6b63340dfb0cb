// Why a version lookup gave "0.0.0.0": each reason once, with its name and its text. The host
// still gets only "0.0.0.0"; the reason is for C callers (the camera tool's `version`, through
// getVersionProblemCode()) and for the tests, which can then tell a right answer given for the
// wrong reason. The numbers are exported: a new reason goes at the end of the list
// (docs/frozen.md).
#pragma once

#define PELLIMOR_VERSION_PROBLEMS(X)                                                                                   \
    X(None, "")                                                                                                        \
    X(NoPath, "no path")                                                                                               \
    X(PathNotUsable, "the path cannot be handed to the system whole (a NUL, a lone surrogate, or too long)")           \
    X(Missing, "no such file or directory")                                                                            \
    X(CannotOpen, "cannot be opened")                                                                                  \
    X(NotRegularFile, "not a regular file")                                                                            \
    X(NoProc, "/proc is not mounted, and the version library opens files only through /proc/self/fd")                  \
    X(Replaced, "replaced while it was opened")                                                                        \
    X(ReadFailed, "could not be read")                                                                                 \
    X(NotPeFile, "not a PE file")                                                                                      \
    X(NoResources, "no resource directory")                                                                            \
    X(NoVersionResource, "no version resource")                                                                        \
    X(BoundExceeded, "an offset or size points past the file or the section that holds it")                            \
    X(BadResourceTree, "a resource directory entry of the wrong kind")                                                 \
    X(BadVersionBlock, "the version block holds no whole fixed file information")                                      \
    X(NoMemory, "out of memory")

enum class VersionProblem {
#define PELLIMOR_PROBLEM_ENUM(name, text) name,
    PELLIMOR_VERSION_PROBLEMS(PELLIMOR_PROBLEM_ENUM)
#undef PELLIMOR_PROBLEM_ENUM
        Count
};

// "NotPeFile" for VersionProblem::NotPeFile; "Unknown" for a number that is none of them.
inline const char *versionProblemName(int code)
{
    static const char *const kNames[] = {
#define PELLIMOR_PROBLEM_NAME(name, text) #name,
        PELLIMOR_VERSION_PROBLEMS(PELLIMOR_PROBLEM_NAME)
#undef PELLIMOR_PROBLEM_NAME
    };
    return code >= 0 && code < static_cast<int>(VersionProblem::Count) ? kNames[code] : "Unknown";
}

// "not a PE file" for VersionProblem::NotPeFile; "" for None; "unknown reason" for a number that
// is none of them.
inline const char *versionProblemText(int code)
{
    static const char *const kTexts[] = {
#define PELLIMOR_PROBLEM_TEXT(name, text) text,
        PELLIMOR_VERSION_PROBLEMS(PELLIMOR_PROBLEM_TEXT)
#undef PELLIMOR_PROBLEM_TEXT
    };
    return code >= 0 && code < static_cast<int>(VersionProblem::Count) ? kTexts[code] : "unknown reason";
}

inline const char *versionProblemName(VersionProblem p)
{
    return versionProblemName(static_cast<int>(p));
}
inline const char *versionProblemText(VersionProblem p)
{
    return versionProblemText(static_cast<int>(p));
}
