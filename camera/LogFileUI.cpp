#include "LogFileUI.h"

#include "LogFileOpen.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <new>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

FILE *fpLOGFILEUI = nullptr;
sem_t hSemaphore;
char LOGFILENAME[16] = "HIDWrapperJ.log";

namespace {

const char kBanner[] = "------ INIT ------------------------ INIT -------";

// The lock is created once per process: a second init must not re-create it under a writer.
[[maybe_unused]] pthread_once_t gLockOnce = PTHREAD_ONCE_INIT;

#ifdef __APPLE__
// macOS has no unnamed semaphores (sem_init fails there): the lock is a mutex, and
// hSemaphore is kept only as the exported name.
pthread_mutex_t gLogMutex = PTHREAD_MUTEX_INITIALIZER;

void ensureLock() {}
void lock() { pthread_mutex_lock(&gLogMutex); }
void unlock() { pthread_mutex_unlock(&gLogMutex); }
#else
void ensureLock()
{
    pthread_once(&gLockOnce, [] { sem_init(&hSemaphore, 0, 1); });
}

void lock()
{
    while (sem_wait(&hSemaphore) != 0 && errno == EINTR) {
    }
}

void unlock() { sem_post(&hSemaphore); }
#endif

// Lines of other processes that write the same log (a second host, the tool) and a trim in one
// of them meet through record locks on the log's first two bytes, held by the open file
// description (so a lock dies with its holder). Byte 0: held by a trim for its whole run, so two
// processes never trim at once. Byte 1: shared by each line write, taken exclusively by a trim
// for its final catch-up and truncation, so that no line of ours lands in what it cuts off.
// Locks are waited for only briefly: a process that holds one for ever (another user's, on a
// log they own) may slow us, never stop us.
constexpr off_t kTrimByte = 0;
constexpr off_t kAppendByte = 1;
constexpr long kLockWaitNs = 100L * 1000000L;

// Set once a line write gave up waiting for the append lock: later lines of this stream do not
// wait again. Reset when a log is opened. Written and read under the log lock.
bool gAppendLockStuck = false;
// A line that reached the file only in part: the next line starts on a line of its own.
bool gLineTorn = false;

bool tryRecordLock(int fd, short type, off_t byte)
{
#ifdef F_OFD_SETLK
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) {
        return true;
    }
    // Where record locks are not to be had at all, there is nothing to wait for.
    return errno != EAGAIN && errno != EACCES && errno != EINTR;
#else
    (void)fd, (void)type, (void)byte;
    return true;
#endif
}

// Polls for a lock for at most kLockWaitNs; whether it was had.
bool recordLock(int fd, short type, off_t byte)
{
    for (long waited = 0;; waited += 1000000L) {
        if (tryRecordLock(fd, type, byte)) {
            return true;
        }
        if (waited >= kLockWaitNs) {
            return false;
        }
        // poll, not nanosleep: the camera's pauses are nanosleep's alone.
        poll(nullptr, 0, 1);
    }
}

void recordUnlock(int fd, off_t byte) { (void)tryRecordLock(fd, F_UNLCK, byte); }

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

// Writes "<time>\t" and, unless text is null, "<text>\n" as one write; the caller holds the lock.
void writeStamped(const char *text)
{
    time_t now = time(nullptr);
    char stamp[32];
    // ctime's text is 24 characters plus its line feed; the line feed is cut off.
    const char *t = ctime(&now);
    if (t == nullptr) {
        t = "";
    }
    snprintf(stamp, sizeof stamp, "%s", t);
    size_t len = strlen(stamp);
    if (len > 0) {
        stamp[len - 1] = '\0';
        --len;
    }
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
    bool locked = false;
    if (!gAppendLockStuck) {
        locked = recordLock(fd, F_RDLCK, kAppendByte);
        gAppendLockStuck = !locked;
    }
    size_t done = writeAll(fd, iov, count);
    if (locked) {
        recordUnlock(fd, kAppendByte);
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

// Makes fd the log's stream (null for -1 or when no stream can be had); the caller holds the lock.
FILE *streamFor(int fd, const char *mode)
{
    gAppendLockStuck = false;
    gLineTorn = false;
    if (fd < 0) {
        return nullptr;
    }
    FILE *fp = fdopen(fd, mode);
    if (fp == nullptr) {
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
        writeStamped(text != nullptr ? text : "(null)");
    }
    unlock();
}

// --- trimming ---------------------------------------------------------------------------
//
// The log is trimmed in place: its newest lines are copied forward to the front of the same
// file, which is then cut to their length. Owner, mode and links stay as they are, other
// processes' streams keep appending to it, and neither a second copy nor free space is needed.
// Each write moves whole lines, and never more than the distance they move by, so it never
// overwrites text that is still to be moved: a trim killed at any point leaves every kept line
// whole in the file (older text may stay behind them until the next trim). Only a single line
// longer than that distance is moved by a write that overlaps its own source.

constexpr size_t kChunk = 64 * 1024;

bool isLineEnd(unsigned char c) { return c == '\n' || c == '\0'; }

// One past the last line end in [0, last] of the file, or 0 when there is none; reads
// backwards from last so that only the stretch behind the cut is looked at. -1 on error.
long long lastLineEndUpTo(int fd, long long last, unsigned char *buf)
{
    long long end = last + 1; // exclusive
    while (end > 0) {
        long long start = end > static_cast<long long>(kChunk) ? end - static_cast<long long>(kChunk) : 0;
        size_t want = static_cast<size_t>(end - start);
        ssize_t got = pread(fd, buf, want, start);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        for (ssize_t i = got; i > 0; --i) {
            if (isLineEnd(buf[i - 1])) {
                return start + i;
            }
        }
        end = start;
    }
    return 0;
}

bool pwriteAll(int fd, const unsigned char *p, size_t n, long long at)
{
    while (n > 0) {
        ssize_t w = pwrite(fd, p, n, static_cast<off_t>(at));
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

struct Move {
    long long from;      // first byte to move
    long long end;       // one past the last byte that may be moved
    long long to;        // where `from` goes (< from)
    long long stopPast;  // stop after the first line end whose offset from `from` exceeds this
    bool withPartTail;   // also move a last line that has no line end yet
};

// Moves text forward as described above; the bytes moved, or -1 on error. Text that stays
// where it is (from == to) is only measured.
long long moveForward(int fd, const Move &m, unsigned char *buf)
{
    const long long gap = m.from - m.to;
    long long bufStart = m.from; // file offset of buf[0]
    size_t have = 0;             // bytes in buf
    size_t pos = 0;              // bytes of buf already moved
    long long dst = m.to;
    long long wholeTo = m.to; // dst after the last whole line moved
    bool atEnd = false;
    // Drops what was moved from buf and reads on behind what is left.
    auto refill = [&]() -> bool {
        memmove(buf, buf + pos, have - pos);
        have -= pos;
        bufStart += static_cast<long long>(pos);
        pos = 0;
        long long left = m.end - bufStart - static_cast<long long>(have);
        size_t want = kChunk - have;
        if (left < static_cast<long long>(want)) {
            want = static_cast<size_t>(left > 0 ? left : 0);
        }
        ssize_t got = 0;
        do {
            got = want > 0 ? pread(fd, buf + have, want, bufStart + static_cast<long long>(have)) : 0;
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            return false;
        }
        have += static_cast<size_t>(got);
        atEnd = got == 0 || bufStart + static_cast<long long>(have) >= m.end;
        return true;
    };
    for (;;) {
        if (!atEnd && have - pos < kChunk / 2 && !refill()) {
            return -1;
        }
        if (pos == have) {
            break;
        }
        // Whole lines, no more than gap bytes, but always at least one line.
        size_t batch = 0;
        bool stop = false;
        for (size_t i = pos; i < have; ++i) {
            if (!isLineEnd(buf[i])) {
                continue;
            }
            if (batch > 0 && gap > 0 && static_cast<long long>(i + 1 - pos) > gap) {
                break;
            }
            batch = i + 1 - pos;
            if (bufStart + static_cast<long long>(i) - m.from > m.stopPast) {
                stop = true;
                break;
            }
        }
        if (batch == 0) {
            if (!atEnd && (pos > 0 || have < kChunk)) {
                if (!refill()) { // read on to the line's end
                    return -1;
                }
                continue;
            }
            if (!atEnd || m.withPartTail) {
                batch = have - pos; // a line longer than the buffer goes in pieces; or the tail
            } else {
                break; // a last line without its line end is dropped
            }
        }
        bool whole = isLineEnd(buf[pos + batch - 1]);
        if (gap > 0 && !pwriteAll(fd, buf + pos, batch, dst)) {
            return -1;
        }
        dst += static_cast<long long>(batch);
        pos += batch;
        if (whole) {
            wholeTo = dst;
        }
        if (stop) {
            break;
        }
    }
    return (m.withPartTail ? dst : wholeTo) - m.to;
}

long long fileSize(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Trims the open log fd to its newest ~1.4 MB of whole lines; the caller holds the log lock.
void trimInPlace(int fd)
{
    long long size = fileSize(fd);
    if (size < kLogTrimSize) {
        return; // untouched (or unknown)
    }
    if (!recordLock(fd, F_WRLCK, kTrimByte)) {
        return; // another process trims it now
    }
    unsigned char *buf = new (std::nothrow) unsigned char[kChunk];
    int fl = fcntl(fd, F_GETFL);
    // pwrite on an O_APPEND descriptor appends wherever it is told to write.
    bool ok = buf != nullptr && fl >= 0 && fcntl(fd, F_SETFL, fl & ~O_APPEND) == 0;
    size = ok ? fileSize(fd) : -1; // now that no other trim can change it under us
    long long kept = -1;
    if (ok && size >= kLogTrimSize) {
        long long cut = lastLineEndUpTo(fd, size - kLogTrimSize, buf);
        if (cut >= 0) {
            kept = moveForward(fd, Move{cut, size, 0, kLogTrimSize, false}, buf);
        }
    }
    if (kept >= 0) {
        // Lines that other processes appended since are moved on behind the kept text: first
        // while they still write, then once more while our writers wait, up to the cut.
        long long src = size, dst = kept;
        for (int round = 0; round < 8 && dst >= 0; ++round) {
            long long now = fileSize(fd);
            if (now <= src) {
                break;
            }
            long long moved = moveForward(fd, Move{src, now, dst, LLONG_MAX, false}, buf);
            dst = moved < 0 ? -1 : dst + moved;
            src += moved < 0 ? 0 : moved;
        }
        bool locked = dst >= 0 && recordLock(fd, F_WRLCK, kAppendByte);
        long long now = dst >= 0 ? fileSize(fd) : -1;
        if (now > src) {
            long long moved = moveForward(fd, Move{src, now, dst, LLONG_MAX, true}, buf);
            dst = moved < 0 ? -1 : dst + moved;
        }
        if (dst >= 0) {
            while (ftruncate(fd, static_cast<off_t>(dst)) != 0 && errno == EINTR) {
            }
        }
        if (locked) {
            recordUnlock(fd, kAppendByte);
        }
    }
    if (fl >= 0) {
        fcntl(fd, F_SETFL, fl);
    }
    delete[] buf;
    recordUnlock(fd, kTrimByte);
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
    int fd = openLogFile(buf, LogOpen::CreateOrAppend);
    lock();
    // A stream held before would be unreachable once replaced: close it rather than leak it.
    if (fpLOGFILEUI != nullptr) {
        fclose(fpLOGFILEUI);
    }
    FILE *fp = streamFor(fd, "a+");
    storeLog(fp);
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

    lock();
    if (fpLOGFILEUI != nullptr) {
        fclose(fpLOGFILEUI); // replaced below; nothing could write to it any more
    }
    FILE *fp = streamFor(openLogFile(dir, LogOpen::Existing), "r+");
    storeLog(fp);
    if (fp != nullptr) {
        trimInPlace(fileno(fp));
        fseeko(fp, 0, SEEK_END); // later lines are appended
    }
    unlock();
}

int msleep(unsigned long ms)
{
    timespec ts;
    int32_t seconds = static_cast<int32_t>(ms / 1000);
    ts.tv_sec = seconds;
    ts.tv_nsec = static_cast<long>((ms - static_cast<unsigned long>(seconds) * 1000UL) * 1000000UL);
    // One sleep: a signal that cuts it short ends the pause.
    nanosleep(&ts, nullptr);
    return 1;
}
