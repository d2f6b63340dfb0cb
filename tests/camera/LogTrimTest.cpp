// The log shared with other processes: a holder of the log's locks (another user who can only
// read the log, or one who can write it) may delay a trim, never make it cut without its locks,
// and never cost a line; a line write waits for a trim's lock, and waits again at its next line.
// The holder here is another process, as a record lock of the test's own process would not meet
// the library's classic one (the portable build's append lock).
#include "CameraFixture.h"
#include "LogTestLines.h"
#include "LogTrim.h"
#include "Platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// This file's suite: its name picks the area the cases are labelled with (CMakeLists.txt).
using LogTrim = CameraTest;

// Every write of a trim, seen through a pwrite of the test's own that stands in front of the C
// library's for the library's calls (only the trim writes with pwrite): where it went and what
// it wrote, while gWatchWrites is set.
namespace {
std::atomic<bool> gWatchWrites{false};
std::vector<std::pair<off_t, std::string>> gWrites;
} // namespace

// While gInterrupt is set, the trim's reads and writes are interrupted by a signal every other
// call (EINTR, nothing done), and every third write takes only half of what it was given, as a
// disk quota or a signal midway may make it; its first truncation is interrupted too.
namespace {
std::atomic<bool> gInterrupt{false};
int gCalls = 0;
int gTruncates = 0;
// The trim's first read fails with EIO while gFailFirstRead is set; while gAppendAtRead holds a
// descriptor, "partial" is appended through it at the trim's first read, as by a program that
// writes the log without its locks.
std::atomic<bool> gFailFirstRead{false};
int gAppendAtRead = -1;
// While gFailWrite is set, the trim's gFailAfter-th write (from 1) and every one after it fail
// with EIO (gFailResult -1) or write nothing (gFailResult 0), as a failing disk or a full one.
std::atomic<bool> gFailWrite{false};
int gFailAfter = 0;
ssize_t gFailResult = -1;
int gWritesSeen = 0;
} // namespace

extern "C" ssize_t pwrite(int fd, const void *buf, size_t n, off_t at)
{
    using Real = ssize_t (*)(int, const void *, size_t, off_t);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pwrite"));
    if (gInterrupt && ++gCalls % 2 == 1) {
        errno = EINTR;
        return -1;
    }
    if (gInterrupt && gCalls % 3 == 0 && n > 1) {
        n /= 2;
    }
    if (gFailWrite && ++gWritesSeen >= gFailAfter) {
        errno = EIO;
        return gFailResult;
    }
    if (gWatchWrites) {
        gWrites.emplace_back(at, std::string(static_cast<const char *>(buf), n));
    }
    return real(fd, buf, n, at);
}

extern "C" ssize_t pread(int fd, void *buf, size_t n, off_t at)
{
    using Real = ssize_t (*)(int, void *, size_t, off_t);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pread"));
    if (gInterrupt && ++gCalls % 2 == 1) {
        errno = EINTR;
        return -1;
    }
    if (gFailFirstRead.exchange(false)) {
        errno = EIO;
        return -1;
    }
    if (gAppendAtRead >= 0) {
        const ssize_t put = write(gAppendAtRead, "partial", 7);
        gAppendAtRead = -1;
        if (put != 7) {
            errno = EIO;
            return -1;
        }
    }
    return real(fd, buf, n, at);
}

extern "C" int ftruncate(int fd, off_t length)
{
    using Real = int (*)(int, off_t);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ftruncate"));
    if (gInterrupt && gTruncates++ == 0) {
        errno = EINTR;
        return -1;
    }
    return real(fd, length);
}

namespace {

const std::string kLog = "HIDWrapperJ.log";

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Which lock the holder takes. Without OFD record locks the trim's lock is a flock on the whole
// file, which a reader may take exclusively; the append lock is a classic record lock.
enum class Hold { ReadTrimByte, ReadAppendByte, WriteAppendByte };

const char *holdName(Hold h)
{
    switch (h) {
    case Hold::ReadTrimByte:
        return "ReadLockOnTheTrimByte";
    case Hold::ReadAppendByte:
        return "ReadLockOnTheAppendByte";
    case Hold::WriteAppendByte:
        return "WriteLockOnTheAppendByte";
    }
    return "";
}

void PrintTo(Hold h, std::ostream *os) { *os << holdName(h); }

// A record lock of type on the one byte at byte, as the trim takes its locks.
struct flock byteLock(short type, off_t byte)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    return fl;
}

// Takes (or lets go of) the lock `kind` on fd, waiting for it; whether that worked.
bool setHold(int fd, Hold kind, bool on)
{
#if NEMBREL_HAVE_OFD_LOCKS
    const int setLock = F_OFD_SETLKW;
#else
    const int setLock = F_SETLKW;
    if (kind == Hold::ReadTrimByte) {
        return flock(fd, on ? LOCK_EX : LOCK_UN) == 0;
    }
#endif
    short type = kind == Hold::WriteAppendByte ? F_WRLCK : F_RDLCK;
    struct flock fl = byteLock(on ? type : F_UNLCK, kind == Hold::ReadTrimByte ? kLogTrimByte : kLogAppendByte);
    return fcntl(fd, setLock, &fl) == 0;
}

// A process of its own that opens the log (for reading, or for appending when it takes a write
// lock) and takes, lets go of, or appends under its lock when told to, through a pipe.
class Holder {
public:
    Holder(const std::string &path, Hold kind)
    {
        int to[2], from[2];
        if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) {
            ADD_FAILURE() << strerror(errno);
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            serve(path, kind, to[0], from[1]);
        }
        ::close(to[0]);
        ::close(from[1]);
        to_ = to[1];
        from_ = from[0];
        take();
    }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    ~Holder()
    {
        if (pid_ > 0) {
            ask('q');
            waitpid(pid_, nullptr, 0);
        }
        ::close(to_);
        ::close(from_);
    }

    void take() { EXPECT_TRUE(ask('t')) << "the holder could not take its lock"; }
    void release() { EXPECT_TRUE(ask('r')); }
    // Appends a short text, as the holder of a write lock may.
    void append(const std::string &s) { EXPECT_TRUE(ask('a', s)); }

private:
    [[noreturn]] static void serve(const std::string &path, Hold kind, int in, int out)
    {
        int fd = open(path.c_str(), (kind == Hold::WriteAppendByte ? O_RDWR | O_APPEND : O_RDONLY) | O_CLOEXEC);
        for (char cmd; read(in, &cmd, 1) == 1 && cmd != 'q';) {
            bool ok = fd >= 0;
            if (cmd == 'a') {
                unsigned char n = 0;
                char text[256];
                ok = ok && read(in, &n, 1) == 1 && read(in, text, n) == n && write(fd, text, n) == n;
            } else {
                ok = ok && setHold(fd, kind, cmd == 't');
            }
            char answer = ok ? 'y' : 'n';
            if (write(out, &answer, 1) != 1) {
                break;
            }
        }
        _exit(0);
    }

    bool ask(char cmd, const std::string &text = "")
    {
        std::string msg(1, cmd);
        if (cmd == 'a') {
            msg += static_cast<char>(text.size());
            msg += text;
        }
        char answer = 'n';
        return write(to_, msg.data(), msg.size()) == static_cast<ssize_t>(msg.size()) &&
               (cmd == 'q' || (read(from_, &answer, 1) == 1 && answer == 'y'));
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

void trim()
{
    char dir[64] = ".";
    LogFileUI::check_len(dir);
}

class HeldLock : public CameraTest, public ::testing::WithParamInterface<Hold> {};

// What a trim does while another holds one of its locks: nothing at all. Then the holder lets go,
// and the next trim cuts.
TEST_P(HeldLock, TheTrimLeavesTheLogWholeUntilTheHolderLetsGo)
{
    LogFileUI::close(const_cast<char *>(""));
    const std::string big = evenLines(kLogTrimSize + 50000, kWidth, "old");
    writeFile(kLog, big);
    Holder holder(kLog, GetParam());
    trim();
    EXPECT_TRUE(LogFileUI::isOpen());
    EXPECT_TRUE(readFile(kLog) == big) << "the log was changed without the trim's locks";
    holder.release();
    trim();
    EXPECT_TRUE(readFile(kLog) == trimmedEven(big, kWidth));
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldLock,
                         ::testing::Values(Hold::ReadTrimByte, Hold::ReadAppendByte, Hold::WriteAppendByte),
                         [](const auto &p) { return std::string(holdName(p.param)); });

// A line write waits for a holder of the append lock, up to its bound; past the bound it writes
// all the same, and the next line waits again.
TEST_F(LogTrim, ALineWaitsForTheAppendLockAndWaitsAgainAtTheNextLine)
{
    auto printOnAThread = [](const char *text) {
        return std::thread([text] { LogFileUI::print(const_cast<char *>(text)); });
    };
    Holder holder(kLog, Hold::WriteAppendByte);
    // Held for half the bound: the line waits.
    std::thread t = printOnAThread("first");
    std::this_thread::sleep_for(std::chrono::milliseconds(kLogLockWaitMs / 2));
    holder.append("holder 1\n");
    holder.release();
    t.join();
    // Held past the bound: the line is written while it is held.
    holder.take();
    t = printOnAThread("second");
    t.join();
    holder.append("holder 2\n");
    // Still held: the next line waits again.
    t = printOnAThread("third");
    std::this_thread::sleep_for(std::chrono::milliseconds(kLogLockWaitMs / 2));
    holder.append("holder 3\n");
    holder.release();
    t.join();
    EXPECT_EQ(newTexts(), (std::vector<std::string>{"holder 1", "first", "second", "holder 2", "holder 3", "third"}));
}

// Each write of a trim moves whole lines and no more than the distance they move by (a single
// line longer than that excepted), so that a trim killed between two writes has overwritten
// nothing that was still to be moved.
TEST_F(LogTrim, NoWriteOfATrimOverwritesTextStillToBeMoved)
{
    LogFileUI::close(const_cast<char *>(""));
    // Cut by three lines of 100 bytes: no write may move more than 300.
    const std::string big = evenLines(kLogTrimSize + 300, 100, "old");
    writeFile(kLog, big);
    gWrites.clear();
    gWatchWrites = true;
    trim();
    gWatchWrites = false;
    const std::string kept = readFile(kLog);
    ASSERT_LT(kept.size(), big.size());
    const size_t gap = big.size() - kept.size();
    ASSERT_FALSE(gWrites.empty());
    size_t moved = 0;
    // Each write but the last moves as many whole lines as the distance allows: a trim's cost
    // is a write per gap's worth of lines, not one per line.
    for (size_t i = 0; i + 1 < gWrites.size(); ++i) {
        EXPECT_GT(gWrites[i].second.size() + 100, gap) << "a write of " << gWrites[i].second.size() << " bytes";
    }
    for (const auto &[at, data] : gWrites) {
        const auto lineEnds = std::count(data.begin(), data.end(), '\n');
        EXPECT_TRUE(data.size() <= gap || lineEnds <= 1)
            << "a write of " << data.size() << " bytes at " << at << " moves lines by " << gap;
        EXPECT_EQ(data.empty() ? 0 : data.back(), '\n') << "a write that ends inside a line, at " << at;
        moved += data.size();
    }
    EXPECT_EQ(moved, kept.size());
}

// A trim whose reads and writes are interrupted, and whose writes come up short, keeps exactly
// what an undisturbed one keeps: lines of many lengths, one longer than the distance they move.
TEST_F(LogTrim, InterruptedAndShortReadsAndWritesKeepWhatAnUndisturbedTrimKeeps)
{
    LogFileUI::close(const_cast<char *>(""));
    std::string big = evenLines(kLogTrimSize / 2, 100, "old");
    for (int i = 0; big.size() < kLogTrimSize + 90000; ++i) {
        big += std::string(static_cast<size_t>(i * 37 % 700), static_cast<char>('a' + i % 26)) + "\n";
    }
    big += std::string(120000, 'L') + "\n" + evenLines(500, 50, "new");
    writeFile(kLog, big);
    trim();
    const std::string want = readFile(kLog);
    ASSERT_LT(want.size(), big.size());
    LogFileUI::close(const_cast<char *>(""));
    writeFile(kLog, big);
    gCalls = 0;
    gTruncates = 0;
    gInterrupt = true;
    trim();
    gInterrupt = false;
    EXPECT_GT(gCalls, 4) << "the trim read and wrote nothing";
    EXPECT_GT(gTruncates, 1) << "the interrupted truncation was not tried again";
    const std::string got = readFile(kLog);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "an interrupted trim kept other text";
}

// A write of the trim that fails, or writes nothing, stops it before the cut: the log keeps its
// size, and every line the trim would have kept is still there, whole, at its end (the lines
// already moved forward stand in front of it, over older text).
TEST_F(LogTrim, AFailedWriteLeavesTheLogUncutWithEveryKeptLine)
{
    LogFileUI::close(const_cast<char *>(""));
    const std::string big = evenLines(kLogTrimSize + 300000, 100, "old");
    writeFile(kLog, big);
    trim();
    const std::string kept = readFile(kLog);
    ASSERT_LT(kept.size(), big.size());
    const struct {
        int after;
        ssize_t result;
    } rows[] = {{1, -1}, {3, -1}, {1, 0}, {2, 0}};
    for (const auto &r : rows) {
        SCOPED_TRACE("write " + std::to_string(r.after) + (r.result < 0 ? " fails" : " writes nothing"));
        LogFileUI::close(const_cast<char *>(""));
        writeFile(kLog, big);
        gWritesSeen = 0;
        gFailAfter = r.after;
        gFailResult = r.result;
        gFailWrite = true;
        trim();
        gFailWrite = false;
        EXPECT_GE(gWritesSeen, r.after) << "the trim wrote less than that";
        const std::string got = readFile(kLog);
        ASSERT_EQ(got.size(), big.size()) << "the log was cut after a failed write";
        EXPECT_EQ(got.compare(got.size() - kept.size(), kept.size(), kept), 0);
    }
}

// A read of the trim that fails leaves the log as it was: no cut is made from a guess.
TEST_F(LogTrim, AFailedReadLeavesTheLogUncut)
{
    LogFileUI::close(const_cast<char *>(""));
    const std::string big = evenLines(kLogTrimSize + 300000, 100, "old");
    writeFile(kLog, big);
    gFailFirstRead = true;
    trim();
    const bool failed = !gFailFirstRead.exchange(false);
    EXPECT_TRUE(failed) << "the trim read nothing";
    EXPECT_TRUE(readFile(kLog) == big) << "the log was cut after a failed read";
}

// A log without a single line end keeps nothing of it, but what a program that ignores our
// locks appends during the trim is kept whole.
TEST_F(LogTrim, AnAppendDuringTheTrimOfALogWithoutLineEndsIsKeptWhole)
{
    LogFileUI::close(const_cast<char *>(""));
    writeFile(kLog, std::string(kLogTrimSize + 1000, 'x'));
    int other = open(kLog.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(other, 0);
    gAppendAtRead = other;
    trim();
    const bool appended = gAppendAtRead < 0;
    gAppendAtRead = -1;
    ::close(other);
    EXPECT_TRUE(appended) << "the trim read nothing";
    EXPECT_EQ(readFile(kLog), "partial");
}

// A holder of the append lock who never lets go: each line and a trim (which then gives up) cost
// no more than the bound, not some longer wait.
TEST_F(LogTrim, AnAppendLockHeldForGoodCostsEachLineAndATrimNoMoreThanTheBound)
{
    LogFileUI::close(const_cast<char *>(""));
    const std::string big = evenLines(kLogTrimSize + 50000, kWidth, "old");
    writeFile(kLog, big);
    Holder holder(kLog, Hold::WriteAppendByte);
    auto start = Clock::now();
    trim();
    long long ms = msSince(start);
    EXPECT_TRUE(readFile(kLog) == big) << "cut without the lock";
    EXPECT_GE(ms, kLogLockWaitMs - 5) << "the trim did not wait for the lock";
    EXPECT_LT(ms, 4 * kLogLockWaitMs) << "the trim waited past its bound";
    for (int i = 0; i < 3; ++i) {
        start = Clock::now();
        LogFileUI::print(const_cast<char *>("held"));
        ms = msSince(start);
        EXPECT_GE(ms, kLogLockWaitMs - 5) << "the line did not wait for the lock";
        EXPECT_LT(ms, 4 * kLogLockWaitMs) << "the line waited past its bound";
    }
    std::vector<std::string> texts = logTexts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()), std::vector<std::string>(3, "held"));
}

// Another user, who may only read the log, takes every lock it can have on it, with a descriptor
// for each kind: a flock (exclusive), a classic and an OFD record lock on the whole file (shared:
// a write lock needs a descriptor open for writing). Lines wait for none of them: 20 lines would
// take two seconds if each waited its bound.
TEST_F(LogTrim, AReaderHoldingEveryLockItCanHaveDoesNotSlowTheLines)
{
    ASSERT_EQ(chmod(".", 0755), 0); // the reader reaches the log
    int ready[2], stop[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(stop[1]);
        ::close(ready[0]);
        // As root the test's reader is the user of no account; otherwise the test's own user with
        // read-only descriptors, which is what decides the locks it may take.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(1);
        }
        char got = 0;
        int f = open(kLog.c_str(), O_RDONLY | O_CLOEXEC);
        if (f >= 0 && flock(f, LOCK_EX | LOCK_NB) == 0) {
            got |= 1;
        }
        struct flock whole;
        memset(&whole, 0, sizeof whole);
        whole.l_type = F_RDLCK;
        whole.l_whence = SEEK_SET;
        int c = open(kLog.c_str(), O_RDONLY | O_CLOEXEC);
        if (c >= 0 && fcntl(c, F_SETLK, &whole) == 0) {
            got |= 2;
        }
#ifdef F_OFD_SETLK
        int o = open(kLog.c_str(), O_RDONLY | O_CLOEXEC);
        if (o >= 0 && fcntl(o, F_OFD_SETLK, &whole) == 0) {
            got |= 4;
        }
#endif
        char x;
        _exit(write(ready[1], &got, 1) == 1 && read(stop[0], &x, 1) >= 0 ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    char got = 0;
    ASSERT_EQ(read(ready[0], &got, 1), 1) << "the reader could not run";
    EXPECT_TRUE(got & 1) << "the reader holds no exclusive flock";
    EXPECT_TRUE(got & 2) << "the reader holds no classic record lock";
    const auto start = Clock::now();
    for (int i = 0; i < 20; ++i) {
        char text[32];
        snprintf(text, sizeof text, "line %d", i);
        LogFileUI::print(text);
    }
    const long long ms = msSince(start);
    ::close(stop[1]);
    ::close(ready[0]);
    waitpid(pid, nullptr, 0);
    EXPECT_LT(ms, 500) << "the lines waited for the reader's locks";
    EXPECT_EQ(newTexts().size(), 20u);
    RecordProperty("ms", static_cast<int>(ms));
}

// Whether a trim holds its lock now, seen from another open file description.
bool trimHoldsItsLock(int fd)
{
#if NEMBREL_HAVE_OFD_LOCKS
    struct flock fl = byteLock(F_RDLCK, kLogAppendByte);
    return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
#else
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
        flock(fd, LOCK_UN);
        return false;
    }
    return true;
#endif
}

// A line that another program has begun, without its line end yet, while the trim runs: the
// trim moves it along with the rest, so that its end, written later, joins it.
TEST_F(LogTrim, APartialLineAppendedDuringATrimSurvivesIt)
{
    LogFileUI::close(const_cast<char *>(""));
    // One line over the limit: the trim moves the whole limit one line at a time, which takes a while.
    const std::string big = evenLines(kLogTrimSize + kWidth, kWidth, "old");
    writeFile(kLog, big);
    int other = open(kLog.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(other, 0);
    std::atomic<bool> done{false};
    std::thread trimmer([&] {
        trim();
        done = true;
    });
    while (!done && !trimHoldsItsLock(other)) {
    }
    // Past the trim's look at the size, which comes right after its locks.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool during = !done;
    ASSERT_EQ(write(other, "partial", 7), 7);
    trimmer.join();
    ASSERT_EQ(write(other, " line\n", 6), 6);
    ::close(other);
    EXPECT_TRUE(readFile(kLog) == trimmedEven(big, kWidth) + "partial line\n");
    RecordProperty("appendedDuringTheTrim", during ? 1 : 0);
}

// Whether every lock a trim takes can be had at once from a fresh descriptor of another process:
// a trim that kept one would make each line of that process wait its bound.
bool everyTrimLockFree(const std::string &path)
{
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool free = true;
    for (off_t byte : {kLogTrimByte, kLogAppendByte}) {
        struct flock fl = byteLock(F_WRLCK, byte);
#if NEMBREL_HAVE_OFD_LOCKS
        free = free && fcntl(fd, F_OFD_SETLK, &fl) == 0;
#else
        free = free && fcntl(fd, F_SETLK, &fl) == 0;
#endif
    }
#if !NEMBREL_HAVE_OFD_LOCKS
    free = free && flock(fd, LOCK_EX | LOCK_NB) == 0;
#endif
    ::close(fd);
    return free;
}

// What a trim leaves behind is seen by a second writer only: after this process has trimmed,
// another process finds every lock free and appends a line; this process's next line goes
// behind it, not over it (the trim's descriptor appends again).
TEST_F(LogTrim, ASecondWriterAfterATrimFindsTheLocksFreeAndItsLineKept)
{
    LogFileUI::close(const_cast<char *>(""));
    const std::string big = evenLines(kLogTrimSize + 10 * kWidth, kWidth, "old");
    writeFile(kLog, big);
    trim();
    ASSERT_TRUE(LogFileUI::isOpen());
    ASSERT_TRUE(readFile(kLog) == trimmedEven(big, kWidth));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const bool free = everyTrimLockFree(kLog);
        writeNumberedLines(1, 0);
        _exit(free ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a lock of the trim was still held";
    LogFileUI::print(const_cast<char *>("after the other's line"));
    const std::string log = readFile(kLog);
    const size_t other = log.find("new 00000000 ");
    ASSERT_NE(other, std::string::npos) << "the other process's line was overwritten";
    const std::string kept = trimmedEven(big, kWidth);
    EXPECT_EQ(log.compare(0, kept.size(), kept), 0) << "the kept lines changed";
    EXPECT_GT(other, kept.size());
    const size_t ours = log.find("after the other's line");
    ASSERT_NE(ours, std::string::npos);
    EXPECT_GT(ours, other);
    EXPECT_EQ(log.back(), '\n');
}

// --- the race --------------------------------------------------------------------------------
//
// Another process writes numbered lines through the library while this one trims in a loop, a
// holder keeping one of the locks (for the writer's whole run, or a write lock for 300 ms).
// Every line must be there, whole and in order, in every run; once the holder has let go the
// log is trimmed.

struct RaceCase {
    const char *name;
    std::optional<Hold> hold; // none: no interference
    long holdMs;              // 0: for the writer's whole run
    unsigned paceUs;          // the writer's pause after each line
};

void PrintTo(const RaceCase &c, std::ostream *os) { *os << c.name; }

class TrimRace : public CameraTest, public ::testing::WithParamInterface<RaceCase> {};

constexpr int kRaceLines = 2000;
constexpr int kRaceRuns = 2;

TEST_P(TrimRace, NoLineIsLostOrTornAndTheLogIsTrimmedOnceTheHolderLetsGo)
{
    const RaceCase &c = GetParam();
    Tally sum;
    int trims = 0;
    for (int run = 0; run < kRaceRuns; ++run) {
        LogFileUI::close(const_cast<char *>(""));
        writeFile(kLog, evenLines(kLogTrimSize + 50000, kWidth, "old"));
        std::optional<Holder> holder;
        if (c.hold) {
            holder.emplace(kLog, *c.hold);
        }
        const auto start = Clock::now();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            writeNumberedLines(kRaceLines, c.paceUs);
            _exit(0);
        }
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (holder && c.holdMs > 0 && msSince(start) >= c.holdMs) {
                holder.reset();
            }
            trim();
            ++trims;
            // A little apart, or the writer would get in only between two trims.
            poll(nullptr, 0, 5);
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        holder.reset();
        trim();
        EXPECT_LE(readFile(kLog).size(), kLogTrimSize + kWidth) << "not trimmed after the holder let go";
        Tally t = tallyNumberedLines(kRaceLines);
        sum.found += t.found;
        sum.missing += t.missing;
        sum.torn += t.torn + t.disordered;
    }
    EXPECT_EQ(sum.missing, 0);
    EXPECT_EQ(sum.torn, 0);
    std::printf("trim race, %s: %d runs, %d lines written, %d kept, %d missing, %d torn; %d trims tried\n", c.name,
                kRaceRuns, kRaceRuns * kRaceLines, sum.found, sum.missing, sum.torn, trims);
    RecordProperty("missing", sum.missing);
    RecordProperty("torn", sum.torn);
}

INSTANTIATE_TEST_SUITE_P(Holders, TrimRace,
                         ::testing::Values(RaceCase{"NoInterference", std::nullopt, 0, 100},
                                           RaceCase{"AReaderHoldsTheTrimByte", Hold::ReadTrimByte, 0, 100},
                                           RaceCase{"AReaderHoldsTheAppendByte", Hold::ReadAppendByte, 0, 100},
                                           RaceCase{"TheAppendByteWriteLockedFor300ms", Hold::WriteAppendByte, 300, 100}),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
