#include "LogTrim.h"

#include "LogFileUI.h"
#include "Platform.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Several processes may write one log (a second host, the tool) while one of them trims it.
// They meet through locks on the log; a lock is waited for only within a bound, so that a holder
// who never lets go (another user's, on a log they can read) may slow us, never stop us.
//
// - A trim takes its locks exclusively before it changes anything, and holds them until the cut
//   is done. When it cannot have them within the bound it leaves the log as it is, untrimmed: a
//   lock it could not get never lets it cut. The next check_len tries again.
// - Each line write holds the same append lock shared, so no trim runs while a line is being
//   written, and no line is written while a trim moves and cuts. A holder who can only read the
//   log can hold it shared too: that delays a trim (its exclusive lock waits), never a line.
// - A line whose lock cannot be had within the bound (a holder that can write the log, or a trim
//   that takes longer than that) is written all the same; the next line waits again. Such a line
//   goes to the end of the file like any other, and the trim moves on whatever has been appended
//   by the time of its cut (also lines of programs that take no lock at all), so it is lost only
//   if it reaches the file in the instant between the trim's last look at the size and its cut.
//
// With record locks held by the open file description (so that a lock dies with its holder and
// is not dropped when the process closes another descriptor of the log): byte 0 is the trim's,
// so that two processes never trim at once, and byte 1 is the append lock. Where there are none,
// the trim's lock is a flock on the whole file: it too belongs to the open file description,
// where a classic F_SETLK lock belongs to the process and vanishes as soon as the process closes
// any descriptor of the log (the host reading its own log would do). The append lock stays a
// record lock there, classic: flock(LOCK_EX) needs no more than read access, so a reader who
// held it would make every line wait, where a classic write lock needs a descriptor open for
// writing. Should the trim's append lock vanish half-way (the host closed another descriptor of
// the log), lines of other processes may be written during the cut: the trim moves them on as it
// moves those of programs that take no lock at all, and its flock still keeps other trims out.

namespace {

enum class Got { Yes, Busy, Unsupported };

constexpr off_t kTrimByte = kLogTrimByte;
constexpr off_t kAppendByte = kLogAppendByte;

#if NEMBREL_HAVE_OFD_LOCKS
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif

Got tryByte(int fd, short type, off_t byte)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    if (fcntl(fd, kSetLock, &fl) == 0) {
        return Got::Yes;
    }
    return errno == EAGAIN || errno == EACCES || errno == EINTR ? Got::Busy : Got::Unsupported;
}

void releaseByte(int fd, off_t byte) { (void)tryByte(fd, F_UNLCK, byte); }

#if !NEMBREL_HAVE_OFD_LOCKS
Got tryWhole(int fd)
{
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        return Got::Yes;
    }
    return errno == EWOULDBLOCK || errno == EINTR ? Got::Busy : Got::Unsupported;
}

void releaseWhole(int fd) { (void)flock(fd, LOCK_UN); }
#endif

long long nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Tries again every millisecond until kLogLockWaitMs have passed. Where locks are not to be had
// at all, there is nothing to wait for.
template <typename Try>
Got waitFor(Try attempt)
{
    const long long deadline = nowMs() + kLogLockWaitMs;
    for (;;) {
        Got g = attempt();
        if (g != Got::Busy || nowMs() >= deadline) {
            return g;
        }
        // poll, not nanosleep: a lock wait is no camera pause, and a test that counts the C
        // library's sleeps during a session must find none.
        poll(nullptr, 0, 1);
    }
}

// The trim's locks, taken in order within their bounds, released in reverse.
class TrimLocks {
public:
    bool held() const { return trim_ && append_; }

    explicit TrimLocks(int fd) : fd_(fd)
    {
#if NEMBREL_HAVE_OFD_LOCKS
        trim_ = waitFor([fd] { return tryByte(fd, F_WRLCK, kTrimByte); }) == Got::Yes;
#else
        trim_ = waitFor([fd] { return tryWhole(fd); }) == Got::Yes;
#endif
        append_ = trim_ && waitFor([fd] { return tryByte(fd, F_WRLCK, kAppendByte); }) == Got::Yes;
    }
    TrimLocks(const TrimLocks &) = delete;
    TrimLocks &operator=(const TrimLocks &) = delete;
    ~TrimLocks()
    {
        if (append_) {
            releaseByte(fd_, kAppendByte);
        }
        if (trim_) {
#if NEMBREL_HAVE_OFD_LOCKS
            releaseByte(fd_, kTrimByte);
#else
            releaseWhole(fd_);
#endif
        }
    }

private:
    int fd_;
    bool trim_ = false;
    bool append_ = false;
};

// --- moving lines ------------------------------------------------------------------------
//
// The log is trimmed in place: its newest lines are copied forward to the front of the same
// file, which is then cut to their length. Owner, mode and links stay as they are, other
// processes' descriptors keep appending to it, and neither a second copy nor free space is
// needed. Each write moves whole lines, and never more than the distance they move by, so it
// never overwrites text that is still to be moved: a trim killed at any point leaves every kept
// line whole in the file (older text may stay behind them until the next trim). Only a single
// line longer than that distance is moved by a write that overlaps its own source.

constexpr size_t kChunk = 64 * 1024;

bool isLineEnd(unsigned char c) { return c == '\n' || c == '\0'; }

bool preadAll(int fd, unsigned char *buf, size_t n, long long at, ssize_t *got)
{
    do {
        *got = pread(fd, buf, n, static_cast<off_t>(at));
    } while (*got < 0 && errno == EINTR);
    return *got >= 0;
}

// One past the last line end in [0, last] of the file, or 0 when there is none; reads
// backwards from last so that only the stretch behind the cut is looked at. -1 on error.
long long lastLineEndUpTo(int fd, long long last, unsigned char *buf)
{
    long long end = last + 1; // exclusive
    while (end > 0) {
        long long start = end > static_cast<long long>(kChunk) ? end - static_cast<long long>(kChunk) : 0;
        ssize_t got = 0;
        if (!preadAll(fd, buf, static_cast<size_t>(end - start), start, &got)) {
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

// The first line end in [from, to) of the file, `to` when there is none, or -1 on error.
long long firstLineEndIn(int fd, long long from, long long to, unsigned char *buf)
{
    while (from < to) {
        size_t want = to - from < static_cast<long long>(kChunk) ? static_cast<size_t>(to - from) : kChunk;
        ssize_t got = 0;
        if (!preadAll(fd, buf, want, from, &got)) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (isLineEnd(buf[i])) {
                return from + i;
            }
        }
        from += got;
    }
    return to;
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
    long long from; // first byte to move
    long long end;  // one past the last byte to move
    long long to;   // where `from` goes (< from)
};

// Moves text forward as described above, a last line without its line end yet included (the
// rest of it will follow it there); the bytes moved, or -1 on error.
long long moveForward(int fd, const Move &m, unsigned char *buf)
{
    const long long gap = m.from - m.to;
    long long bufStart = m.from; // file offset of buf[0]
    size_t have = 0;             // bytes in buf
    size_t pos = 0;              // bytes of buf already moved
    long long dst = m.to;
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
        if (want > 0 && !preadAll(fd, buf + have, want, bufStart + static_cast<long long>(have), &got)) {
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
        for (size_t i = pos; i < have; ++i) {
            if (!isLineEnd(buf[i])) {
                continue;
            }
            if (batch > 0 && static_cast<long long>(i + 1 - pos) > gap) {
                break;
            }
            batch = i + 1 - pos;
        }
        if (batch == 0) {
            if (!atEnd && (pos > 0 || have < kChunk)) {
                if (!refill()) { // read on to the line's end
                    return -1;
                }
                continue;
            }
            batch = have - pos; // a line longer than the buffer goes in pieces; or the last line
        }
        if (!pwriteAll(fd, buf + pos, batch, dst)) {
            return -1;
        }
        dst += static_cast<long long>(batch);
        pos += batch;
    }
    return dst - m.to;
}

long long fileSize(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Where the kept text begins in a log of `size` bytes (at least kLogTrimSize): at the start of
// the line that holds byte size - kLogTrimSize, so that everything from there to the end is
// kept; where no line end lies at or before that byte, one past the first line end behind it,
// so that a log that begins with a long line stays bounded; `size` (nothing kept) where there
// is none at all. -1 on error.
long long cutPoint(int fd, long long size, unsigned char *buf)
{
    long long cut = lastLineEndUpTo(fd, size - kLogTrimSize, buf);
    if (cut != 0) {
        return cut;
    }
    long long end = firstLineEndIn(fd, size - kLogTrimSize + 1, size, buf);
    return end < 0 || end == size ? end : end + 1;
}

// Moves what lies behind `src` to `dst`, and then what has been appended meanwhile, until the
// size stays put (a few rounds: a program that appends without our lock may never stop); where
// the kept text then ends, or -1 on error.
long long catchUp(int fd, long long src, long long dst, unsigned char *buf)
{
    for (int round = 0; round < 8 && dst >= 0; ++round) {
        long long now = fileSize(fd);
        if (now <= src) {
            break;
        }
        long long moved = moveForward(fd, Move{src, now, dst}, buf);
        if (moved < 0) {
            return -1;
        }
        src += moved;
        dst += moved;
    }
    return dst;
}

} // namespace

bool lockLineWrite(int fd)
{
    return waitFor([fd] { return tryByte(fd, F_RDLCK, kAppendByte); }) == Got::Yes;
}

void unlockLineWrite(int fd)
{
    releaseByte(fd, kAppendByte);
}

void trimLog(int fd)
{
    long long size = fileSize(fd);
    if (size < kLogTrimSize) {
        return; // untouched (or unknown)
    }
    unsigned char *buf = new (std::nothrow) unsigned char[kChunk];
    if (buf == nullptr) {
        return;
    }
    {
        TrimLocks locks(fd);
        int fl = locks.held() ? fcntl(fd, F_GETFL) : -1;
        // pwrite on an O_APPEND descriptor appends wherever it is told to write.
        if (fl >= 0 && fcntl(fd, F_SETFL, fl & ~O_APPEND) == 0) {
            size = fileSize(fd); // now that no other trim can change it under us
            long long cut = size >= kLogTrimSize ? cutPoint(fd, size, buf) : -1;
            long long end = cut >= 0 ? catchUp(fd, cut, 0, buf) : -1;
            if (end >= 0) {
                while (ftruncate(fd, static_cast<off_t>(end)) != 0 && errno == EINTR) {
                }
            }
            fcntl(fd, F_SETFL, fl);
        }
    }
    delete[] buf;
}
