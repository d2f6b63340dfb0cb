#include "LogFileUI.h"

#include "FrozenLogTexts.h"
#include "LogFileOpen.h"
#include "LogTrim.h"
#include "Platform.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

FILE *fpLOGFILEUI = nullptr;
sem_t hSemaphore;
char LOGFILENAME[16] = NEMBREL_LOG_FILE_NAME;

namespace {

const char kBanner[] = NEMBREL_LOG_BANNER;

// The lock is created once per process: a second init must not re-create it under a writer.
// The time zone is read then too: localtime_r need not read it again (ctime does, on every call),
// so a host that changes its zone later keeps the one it had when the log was first opened.
pthread_once_t gLockOnce = PTHREAD_ONCE_INIT;

#if !NEMBREL_HAVE_UNNAMED_SEMAPHORES
// Where unnamed semaphores do not work (macOS declares sem_init, which fails there), the lock
// is a mutex, and hSemaphore is kept only as the exported name.
pthread_mutex_t gLogMutex = PTHREAD_MUTEX_INITIALIZER;

void ensureLock()
{
    pthread_once(&gLockOnce, [] { tzset(); });
}
void lock() { pthread_mutex_lock(&gLogMutex); }
void unlock() { pthread_mutex_unlock(&gLogMutex); }
#else
void ensureLock()
{
    pthread_once(&gLockOnce, [] {
        tzset();
        sem_init(&hSemaphore, 0, 1);
    });
}

void lock()
{
    while (sem_wait(&hSemaphore) != 0 && errno == EINTR) {
    }
}

void unlock() { sem_post(&hSemaphore); }
#endif

// A line that reached the file only in part: the next line starts on a line of its own.
bool gLineTorn = false;

// Why the last attempt to open the log gave no log ("" when it gave one, or none was made). Two
// texts in turn, so that a reader on another thread never sees one half-written by the next
// attempt; written under the log lock. Each text's reason beside it.
char gProblems[2][kLogProblemSize];
LogProblem gProblemCodes[2] = {LogProblem::None, LogProblem::None};
int gProblemAt = 0;

void keepProblem(const char *text, LogProblem code)
{
    int next = 1 - gProblemAt;
    snprintf(gProblems[next], sizeof gProblems[next], "%s", text);
    gProblemCodes[next] = code;
    __atomic_store_n(&gProblemAt, next, __ATOMIC_RELEASE);
}

// Hands iov over in one write, continuing after a short one; the bytes written.
size_t writeAll(int fd, struct iovec *iov, int count)
{
    size_t done = 0;
    while (count > 0) {
        ssize_t n = writev(fd, iov, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
        size_t left = static_cast<size_t>(n);
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char *>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return done;
}

// ctime's text without its line feed, "Fri Dec 11 15:47:30 2026", for now in local time, made
// here from localtime_r: ctime's own buffer is shared with every thread of the host, which
// does not take our lock. English names whatever the locale, as ctime's are. Its length; an
// empty text when the time cannot be had.
constexpr size_t kStampSize = 64;

size_t timeStamp(char (&out)[kStampSize])
{
    static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    out[0] = '\0';
    time_t now = time(nullptr);
    struct tm tm;
    if (localtime_r(&now, &tm) == nullptr || tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 || tm.tm_mon > 11) {
        return 0;
    }
    int n = snprintf(out, sizeof out, "%s %s%3d %.2d:%.2d:%.2d %lld", kDays[tm.tm_wday], kMonths[tm.tm_mon],
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 1900LL + tm.tm_year);
    if (n < 0 || static_cast<size_t>(n) >= sizeof out) {
        out[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n);
}

// Writes "<time>\t" and, unless text is null, "<text>\n" as one write; the caller holds the lock.
void writeStamped(const char *text)
{
    char stamp[kStampSize];
    size_t len = timeStamp(stamp);
    char newline[] = "\n";
    char tab[] = "\t";
    struct iovec iov[5];
    int count = 0;
    size_t total = 0;
    auto add = [&](const char *p, size_t n) {
        iov[count].iov_base = const_cast<char *>(p);
        iov[count].iov_len = n;
        ++count;
        total += n;
    };
    if (gLineTorn) {
        add(newline, 1);
    }
    add(stamp, len);
    add(tab, 1);
    if (text != nullptr) {
        add(text, strlen(text));
        add(newline, 1);
    }
    int fd = fileno(fpLOGFILEUI);
    bool locked = lockLineWrite(fd);
    size_t done = writeAll(fd, iov, count);
    if (locked) {
        unlockLineWrite(fd);
    }
    // Nothing written leaves nothing to mend; a part written would glue the next line onto it.
    if (done == total) {
        gLineTorn = false;
    } else if (done > 0) {
        gLineTorn = true;
    }
}

FILE *loadLog() { return __atomic_load_n(&fpLOGFILEUI, __ATOMIC_ACQUIRE); }
void storeLog(FILE *fp) { __atomic_store_n(&fpLOGFILEUI, fp, __ATOMIC_RELEASE); }

// Makes fd the log's stream (null for -1 or when no stream can be had, which problem and code
// then say of name); the caller holds the lock.
FILE *streamFor(int fd, const char *mode, const char *name, char (&problem)[kLogProblemSize], LogProblem &code)
{
    gLineTorn = false;
    if (fd < 0) {
        return nullptr;
    }
    FILE *fp = fdopen(fd, mode);
    if (fp == nullptr) {
        snprintf(problem, sizeof problem, "%s: %s", name, strerror(errno));
        code = LogProblem::SystemError;
        ::close(fd);
    }
    return fp;
}

void printLine(const char *text)
{
    if (loadLog() == nullptr) {
        return;
    }
    lock();
    // Tested again under the lock: a close on another thread may have won the race.
    if (fpLOGFILEUI != nullptr) {
        writeStamped(text != nullptr ? text : NEMBREL_LOG_NO_TEXT);
    }
    unlock();
}

// Fills a format holding one conversion into a 512-byte line (cut to fit) and writes it.
template <typename T>
void printValue(const char *format, T value)
{
    if (loadLog() == nullptr || format == nullptr) {
        return;
    }
    char line[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(line, sizeof line, format, value);
#pragma GCC diagnostic pop
    printLine(line);
}

} // namespace

LogFileUI::LogFileUI() { storeLog(nullptr); }

bool LogFileUI::isOpen() { return loadLog() != nullptr; }

LogFileUI::~LogFileUI() = default;

void LogFileUI::init(char *buf)
{
    ensureLock();
    if (buf == nullptr) {
        return;
    }
    memcpy(buf, LOGFILENAME, sizeof LOGFILENAME);
    // The name is a writable export: a host that filled all of it gets it cut, never read past.
    buf[sizeof LOGFILENAME - 1] = '\0';
    char problem[kLogProblemSize];
    LogProblem code = LogProblem::None;
    int fd = openLogFile(buf, LogOpen::CreateOrAppend, problem, sizeof problem, &code);
    lock();
    // A stream held before would be unreachable once replaced: close it rather than leak it.
    if (fpLOGFILEUI != nullptr) {
        fclose(fpLOGFILEUI);
    }
    FILE *fp = streamFor(fd, "a+", buf, problem, code);
    storeLog(fp);
    keepProblem(problem, code);
    unlock();
    if (fp != nullptr) {
        print(const_cast<char *>(kBanner));
    }
}

void LogFileUI::print(char *text) { printLine(text); }

int LogFileUI::close(char * /*unused*/)
{
    ensureLock();
    int rc = 0;
    lock();
    if (fpLOGFILEUI != nullptr) {
        rc = fclose(fpLOGFILEUI);
        storeLog(nullptr);
    }
    unlock();
    return rc;
}

void LogFileUI::prn_time()
{
    if (loadLog() == nullptr) {
        return;
    }
    lock();
    if (fpLOGFILEUI != nullptr) {
        writeStamped(nullptr);
    }
    unlock();
}

void LogFileUI::print_code(char *format, int value) { printValue(format, value); }

void LogFileUI::print_code(char *format, double value) { printValue(format, value); }

long LogFileUI::calc_pos(int n)
{
    if (loadLog() == nullptr) {
        return 0;
    }
    ensureLock();
    lock();
    long pos = 0;
    FILE *fp = fpLOGFILEUI;
    if (fp != nullptr) {
        fseek(fp, 0, SEEK_SET);
        for (;;) {
            long p = ftell(fp);
            // Compared as 32-bit numbers, as the offset was given.
            int32_t p32 = static_cast<int32_t>(p);
            if (p32 >= n) {
                break;
            }
            if (p32 < 0) {
                fseek(fp, 0, SEEK_END);
                break;
            }
            if (fscanf(fp, "%*s") == EOF) {
                break;
            }
        }
        pos = ftell(fp);
        // A positioning call between this reading and the next line's write keeps the
        // stream's read/write switch well defined.
        fseek(fp, 0, SEEK_CUR);
    }
    unlock();
    return pos;
}

void LogFileUI::check_len(char *dir)
{
    if (dir == nullptr) {
        return;
    }
    ensureLock();
    // The caller guarantees room for "/" + the name + NUL behind its text.
    size_t dlen = strlen(dir);
    dir[dlen] = '/';
    memcpy(dir + dlen + 1, LOGFILENAME, sizeof LOGFILENAME);
    dir[dlen + sizeof LOGFILENAME] = '\0';

    lock();
    if (fpLOGFILEUI != nullptr) {
        fclose(fpLOGFILEUI); // replaced below; nothing could write to it any more
    }
    char problem[kLogProblemSize];
    LogProblem code = LogProblem::None;
    FILE *fp = streamFor(openLogFile(dir, LogOpen::Existing, problem, sizeof problem, &code), "r+", LOGFILENAME,
                         problem, code);
    storeLog(fp);
    keepProblem(problem, code);
    if (fp != nullptr) {
        trimLog(fileno(fp));
        fseeko(fp, 0, SEEK_END); // later lines are appended
    }
    unlock();
}

const char *getLogProblem(void) { return gProblems[__atomic_load_n(&gProblemAt, __ATOMIC_ACQUIRE)]; }

int getLogProblemCode(void)
{
    return static_cast<int>(gProblemCodes[__atomic_load_n(&gProblemAt, __ATOMIC_ACQUIRE)]);
}
