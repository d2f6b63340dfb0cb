// The camera library's log file "HIDWrapperJ.log": one time-stamped line per write.
// All state is process-wide (the three globals below); the class only groups the operations.
#ifndef NEMBREL_LOGFILEUI_H
#define NEMBREL_LOGFILEUI_H

#include <semaphore.h>
#include <cstdio>

#include "NembrelExport.h"

// Frozen (docs/frozen.md): the three globals are exported data, their names and types fixed.
// The open log, or null while no log is open.
extern NEMBREL_API FILE *fpLOGFILEUI;
// The log lock: every line write, the close and the trim hold it.
extern NEMBREL_API sem_t hSemaphore;
// The bare file name: the log lies in the process's working directory.
extern NEMBREL_API char LOGFILENAME[16];

// Why the last attempt to open the log (at load, or by check_len) gave no log, as
// "<component>: <reason>", e.g. "logs: a symbolic link of another user (uid 1001)" or
// "HIDWrapperJ.log: more than one hard link"; empty when it gave one, or before any attempt. The
// component is the name at which the log's rule stopped, as raw bytes: escape it to show it.
// The text stays valid for the process's life; an attempt on another thread meanwhile may
// change it.
extern "C" NEMBREL_API const char *getLogProblem(void);
// The reason of that same attempt, a LogProblem number (LogProblem.h gives its name and text): 0
// (None) when it gave a log, or before any attempt.
extern "C" NEMBREL_API int getLogProblemCode(void);

// Frozen (docs/frozen.md): the class and its operations, snake_case ones included, are exported
// and bound by their mangled names.
class NEMBREL_API LogFileUI {
public:
    LogFileUI();
    ~LogFileUI();

    // Composes the log's name in buf (at least 16 bytes), opens the log for appending and
    // writes the banner. Creates the lock only the first time.
    static void init(char *buf);
    // Whether a log is open now; safe to ask from any thread.
    static bool isOpen();
    // Writes "<ctime>\t<text>\n" in one write; does nothing while no log is open.
    static void print(char *text);
    // Closes the log; the result of fclose, or 0 when no log was open. The text is unused.
    static int close(char *unused);
    // Writes "<ctime>\t" alone, so that the next write continues the line.
    static void prn_time();
    // Fills a format holding one int (or one double) conversion and writes it as a line.
    static void print_code(char *format, int value);
    static void print_code(char *format, double value);
    // Moves the log to the end of the first word ending at or beyond offset n; 0 if no log.
    static long calc_pos(int n);
    // Opens <dir>/HIDWrapperJ.log as the log (never creating it) and trims it in place to its
    // newest kLogTrimSize bytes of whole lines (LogTrim.h), unless other processes' locks keep it
    // from that for now. dir must have room for its text plus 17 bytes: the file name is appended
    // in place.
    static void check_len(char *dir);
};

#endif
