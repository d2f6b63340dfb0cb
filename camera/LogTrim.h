// The log shared between processes: the lock a line write takes, and the trim that cuts the log
// down to its newest lines without losing one that another process writes meanwhile.
#ifndef NEMBREL_LOGTRIM_H
#define NEMBREL_LOGTRIM_H

#include <sys/types.h>

// Byte 1 of the log is the append lock, a record lock (held by the open file description where
// such locks exist, NEMBREL_HAVE_OFD_LOCKS, else a classic one); the trim's lock is byte 0 where
// they exist, elsewhere a flock on the whole file.
constexpr off_t kLogTrimByte = 0;
constexpr off_t kLogAppendByte = 1;

// The size that the trim cuts an existing log down to (whole lines).
constexpr long kLogTrimSize = 1400000;

// How long a line write waits for its lock, and a trim for each of its own.
constexpr long kLogLockWaitMs = 100;

// Takes the lock that keeps a trim (of any process) out while one line is written to fd;
// whether it was had. A line whose lock cannot be had within kLogLockWaitMs is written without
// it; the next line waits again.
bool lockLineWrite(int fd);
void unlockLineWrite(int fd);

// Trims the open log fd in place when it has kLogTrimSize bytes or more: it keeps
// everything from the start of the line that holds byte size - kLogTrimSize to the end (where no
// line end lies before that byte, from the first line end behind it). It leaves the log as it is
// when its locks cannot be had within their bounds. The caller holds the log lock.
void trimLog(int fd);

#endif
