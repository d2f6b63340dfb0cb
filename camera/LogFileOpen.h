// Which file may serve as the log: the one rule that the log's opening at load and its trimming
// both go through.
#ifndef NEMBREL_LOGFILEOPEN_H
#define NEMBREL_LOGFILEOPEN_H

#include <cstddef>

#include "LogProblem.h"

enum class LogOpen {
    CreateOrAppend, // the log at load: created when missing
    Existing,       // the log to trim: never created
};

// Room for "<component>: <reason>": a name of up to 255 bytes and the longest reason.
constexpr size_t kLogProblemSize = 320;

// Opens path (relative to the working directory, or absolute) as the log, or returns -1: "no
// log". The descriptor is opened for reading and appending, close-on-exec and blocking. The log is
// a regular file with exactly one link, whoever owns it; never a file with further hard links, a
// FIFO, a device, a directory or anything else. A symbolic link met anywhere on the way, the
// log's own name or any directory before it, is followed only if it belongs to the calling
// (effective) user or to root and has no second hard link, and no more than 8 of them
// (kMaxPathLinks), the log's own name and every directory on the way counted together; on a
// system without O_PATH none is followed. A created log gets mode 0644 (less the umask).
//
// problem (problemSize bytes, may be null) receives "" on success, else why there is no log as
// "<component>: <reason>", the component being the name at which the rule stopped, as raw bytes
// (escape them before showing them); code (may be null) receives the reason (LogProblem::None on
// success).
int openLogFile(const char *path, LogOpen how, char *problem, size_t problemSize, LogProblem *code = nullptr);

// Whether openLogFile(path, LogOpen::CreateOrAppend) would give a log, with the same problem
// and code when not, yet creating nothing: a missing log is judged by whether this user may add
// a name to the directory that would hold it (and whether that still exists), an existing one is opened as the log would be,
// checked and closed unwritten. For a diagnosis that must not leave a log behind.
bool logFileWouldOpen(const char *path, char *problem, size_t problemSize, LogProblem *code = nullptr);

#endif
