// The log shared with other processes: a holder of the log's locks (another user who can only
// read the log, or one who can write it) may delay a trim, never make it cut without its locks,
// and never cost a line; a line write waits for a trim's lock, and waits again at its next line.
// The holder here is a descriptor of the test's own: locks of another open file description
// meet the library's as another process's would.
#include "CameraFixture.h"
#include "LogTestLines.h"
#include "LogTrim.h"
#include "Platform.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kLog = "HIDWrapperJ.log";

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Which lock the holder takes. Without OFD record locks one flock on the whole file is both the
// trim's lock and the append lock: a reader's lock on either byte is then a shared flock.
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

class Holder {
public:
    Holder(const std::string &path, Hold kind) : kind_(kind)
    {
        fd_ = open(path.c_str(), (kind == Hold::WriteAppendByte ? O_RDWR | O_APPEND : O_RDONLY) | O_CLOEXEC);
        EXPECT_GE(fd_, 0) << strerror(errno);
        take();
    }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    ~Holder()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    void take() { EXPECT_TRUE(set(true)) << strerror(errno); }
    void release() { EXPECT_TRUE(set(false)) << strerror(errno); }
    // A forked child's copy of the descriptor would keep the lock after the holder lets go.
    void closeInChild() { ::close(fd_); }
    // Appends raw bytes, as the holder of a write lock may.
    void append(const std::string &s) { EXPECT_EQ(write(fd_, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

private:
    bool set(bool on)
    {
#if NEMBREL_HAVE_OFD_LOCKS
        struct flock fl;
        memset(&fl, 0, sizeof fl);
        fl.l_type = !on ? F_UNLCK : kind_ == Hold::WriteAppendByte ? F_WRLCK : F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = kind_ == Hold::ReadTrimByte ? kLogTrimByte : kLogAppendByte;
        fl.l_len = 1;
        return fcntl(fd_, F_OFD_SETLKW, &fl) == 0;
#else
        return flock(fd_, !on ? LOCK_UN : kind_ == Hold::WriteAppendByte ? LOCK_EX : LOCK_SH) == 0;
#endif
    }

    Hold kind_;
    int fd_ = -1;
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
    const std::string big = evenLines(1450000, kWidth, "old");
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
TEST_F(CameraTest, ALineWaitsForTheAppendLockAndWaitsAgainAtTheNextLine)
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

// Whether a trim holds its lock now, seen from another open file description.
bool trimHoldsItsLock(int fd)
{
#if NEMBREL_HAVE_OFD_LOCKS
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLogAppendByte;
    fl.l_len = 1;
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
TEST_F(CameraTest, APartialLineAppendedDuringATrimSurvivesIt)
{
    LogFileUI::close(const_cast<char *>(""));
    // One line over the limit: the trim moves 1.4 MB one line at a time, which takes a while.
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
        writeFile(kLog, evenLines(1450000, kWidth, "old"));
        std::optional<Holder> holder;
        if (c.hold) {
            holder.emplace(kLog, *c.hold);
        }
        const auto start = Clock::now();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (holder) {
                holder->closeInChild();
            }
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
