// Which file may serve as the log: the one rule that the log's opening at load and its trimming
// both go through.
#ifndef NEMBREL_LOGFILEOPEN_H
#define NEMBREL_LOGFILEOPEN_H

enum class LogOpen {
    CreateOrAppend, // the log at load: created when missing
    Existing,       // the log to trim: never created
};

// Opens path as the log, or returns -1: "no log". The descriptor is opened for reading and
// appending, close-on-exec and blocking. The log is
//   - a regular file with exactly one link, not a symlink, whoever owns it;
//   - or, through a symlink that belongs to the calling (effective) user, such a file: an
//     administrator may redirect the log, another user may not;
// and never a file with further hard links, a FIFO, a device, a directory or anything else.
// A created log gets mode 0644 (less the umask).
int openLogFile(const char *path, LogOpen how);

#endif
