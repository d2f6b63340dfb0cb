// Why there is no log: each reason once, with its name and its text. getLogProblem() keeps its
// text "<component>: <detail>", whose detail is the reason's text (with the other user's uid for
// OthersSymlink), or the system's own error text for the reasons that come from a failed system
// call; getLogProblemCode() gives the reason's number. The numbers are exported: a new reason
// goes at the end of the list (docs/frozen.md).
#ifndef NEMBREL_LOGPROBLEM_H
#define NEMBREL_LOGPROBLEM_H

#define NEMBREL_LOG_PROBLEMS(X)                                                                                        \
    X(None, "")                                                                                                        \
    X(NotRegularFile, "not a regular file")                                                                            \
    X(HardLinked, "more than one hard link")                                                                           \
    X(OthersSymlink, "a symbolic link of another user")                                                                \
    X(TooManySymlinks, "more than 8 symbolic links")                                                                   \
    X(SymlinkNotFollowed, "a symbolic link, which this build does not follow")                                         \
    X(Replaced, "replaced while it was opened")                                                                        \
    X(Missing, "no such file or directory")                                                                            \
    X(NotADirectory, "not a directory")                                                                                \
    X(NameTooLong, "file name too long")                                                                               \
    X(NoAccess, "permission denied")                                                                                   \
    X(CreatedMeanwhile, "created by someone else while it was being created")                                          \
    X(SystemError, "a system call failed")

enum class LogProblem {
#define NEMBREL_LOG_PROBLEM_ENUM(name, text) name,
    NEMBREL_LOG_PROBLEMS(NEMBREL_LOG_PROBLEM_ENUM)
#undef NEMBREL_LOG_PROBLEM_ENUM
        Count
};

// "HardLinked" for LogProblem::HardLinked; "Unknown" for a number that is none of them.
inline const char *logProblemName(int code)
{
    static const char *const kNames[] = {
#define NEMBREL_LOG_PROBLEM_NAME(name, text) #name,
        NEMBREL_LOG_PROBLEMS(NEMBREL_LOG_PROBLEM_NAME)
#undef NEMBREL_LOG_PROBLEM_NAME
    };
    return code >= 0 && code < static_cast<int>(LogProblem::Count) ? kNames[code] : "Unknown";
}

// "more than one hard link" for LogProblem::HardLinked; "" for None; "unknown reason" for a
// number that is none of them.
inline const char *logProblemText(int code)
{
    static const char *const kTexts[] = {
#define NEMBREL_LOG_PROBLEM_TEXT(name, text) text,
        NEMBREL_LOG_PROBLEMS(NEMBREL_LOG_PROBLEM_TEXT)
#undef NEMBREL_LOG_PROBLEM_TEXT
    };
    return code >= 0 && code < static_cast<int>(LogProblem::Count) ? kTexts[code] : "unknown reason";
}

inline const char *logProblemName(LogProblem p)
{
    return logProblemName(static_cast<int>(p));
}
inline const char *logProblemText(LogProblem p)
{
    return logProblemText(static_cast<int>(p));
}

#endif
