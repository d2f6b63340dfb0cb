// The log file: line format, opening and closing, word positions, trimming, pauses.
#include "CameraFixture.h"
#include "LogTrim.h"
#include "Sleep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <regex>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

// This file's suite: its name picks the area the cases are labelled with (CMakeLists.txt).
using LogFile = CameraTest;

// While gChoppy is set, a line's write is interrupted by a signal every other call (EINTR,
// nothing written) and otherwise takes only a few bytes, ending now inside a part of the line,
// now exactly at the end of one.
namespace {
std::atomic<bool> gChoppy{false};
int gWritevCalls = 0;
} // namespace

extern "C" ssize_t writev(int fd, const struct iovec *iov, int count)
{
    using Real = ssize_t (*)(int, const struct iovec *, int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "writev"));
    if (!gChoppy) {
        return real(fd, iov, count);
    }
    if (++gWritevCalls % 2 == 1) {
        errno = EINTR;
        return -1;
    }
    static const size_t kPieces[] = {1, 24, 3, 1, 7};
    size_t room = kPieces[(gWritevCalls / 2) % (sizeof kPieces / sizeof kPieces[0])];
    struct iovec part[8];
    int n = 0;
    for (; n < count && n < 8 && room > 0; ++n) {
        part[n] = iov[n];
        part[n].iov_len = std::min(part[n].iov_len, room);
        room -= part[n].iov_len;
    }
    return real(fd, part, n);
}

// While gFixedTime is not -1, the clock stands at it.
namespace {
std::atomic<long long> gFixedTime{-1};
} // namespace

extern "C" time_t time(time_t *out)
{
    using Real = time_t (*)(time_t *);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "time"));
    const long long fixed = gFixedTime;
    if (fixed < 0) {
        return real(out);
    }
    if (out != nullptr) {
        *out = static_cast<time_t>(fixed);
    }
    return static_cast<time_t>(fixed);
}

namespace {

const std::regex kStampedLine(
    R"(^(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\t(.*)$)");

void print(const std::string &text) { LogFileUI::print(const_cast<char *>(text.c_str())); }

TEST_F(LogFile, EachLineIsCtimeTabTextLineFeed)
{
    print("hello  world ");
    std::string content = readFile("HIDWrapperJ.log");
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(content.back(), '\n');
    std::vector<std::string> lines = rawLogLines();
    ASSERT_EQ(lines.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, kStampedLine)) << lines[0];
    EXPECT_EQ(m[3].str(), "------ INIT ------------------------ INIT -------");
    EXPECT_EQ(m[3].str().size(), 49u);
    ASSERT_TRUE(std::regex_match(lines[1], m, kStampedLine)) << lines[1];
    EXPECT_EQ(m[3].str(), "hello  world ");
    EXPECT_EQ(lines[1].find('\t'), 24u);
}

// The stamp at the edges of the year and of the week, in UTC.
TEST_F(LogFile, TheStampNamesEveryMonthAndWeekday)
{
    const struct {
        long long time;
        const char *stamp;
    } rows[] = {
        {0, "Thu Jan  1 00:00:00 1970"},          {1767225599, "Wed Dec 31 23:59:59 2025"},
        {1767225600, "Thu Jan  1 00:00:00 2026"}, {1767441600, "Sat Jan  3 12:00:00 2026"},
        {1767517507, "Sun Jan  4 09:05:07 2026"},
    };
    const char *zone = getenv("TZ");
    const std::string oldZone = zone != nullptr ? zone : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    for (const auto &r : rows) {
        gFixedTime = r.time;
        print("stamped");
        gFixedTime = -1;
        EXPECT_EQ(rawLogLines().back(), std::string(r.stamp) + "\tstamped");
    }
    if (zone != nullptr) {
        setenv("TZ", oldZone.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST_F(LogFile, TextsWithLineFeedsAreWrittenAsTheyAre)
{
    print("first\nsecond");
    print("ends in a line feed\n");
    print("after");
    std::vector<std::string> lines = rawLogLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(std::regex_match(lines[1], kStampedLine));
    EXPECT_EQ(lines[2], "second");
    EXPECT_TRUE(std::regex_match(lines[3], kStampedLine));
    EXPECT_EQ(lines[4], "");
    EXPECT_TRUE(std::regex_match(lines[5], kStampedLine));
}

TEST_F(LogFile, OpeningAppendsToAnExistingLogWithANewBanner)
{
    LogFileUI::close(const_cast<char *>(""));
    writeFile("HIDWrapperJ.log", "an older line\n");
    char buf[16];
    LogFileUI::init(buf);
    EXPECT_STREQ(buf, "HIDWrapperJ.log");
    print("new");
    std::vector<std::string> t = logTexts();
    EXPECT_EQ(t, (std::vector<std::string>{"an older line", "------ INIT ------------------------ INIT -------", "new"}));
}

TEST_F(LogFile, ALogThatCannotBeOpenedIsNoLog)
{
    LogFileUI::close(const_cast<char *>(""));
    ASSERT_EQ(unlink("HIDWrapperJ.log"), 0);
    ASSERT_EQ(mkdir("HIDWrapperJ.log", 0700), 0); // not openable as a file, even by root
    char buf[256];
    LogFileUI::init(buf);
    EXPECT_EQ(fpLOGFILEUI, nullptr);
    print("dropped");
    char fmt[] = "%d";
    LogFileUI::print_code(fmt, 1);
    LogFileUI::prn_time();
    EXPECT_EQ(LogFileUI::calc_pos(10), 0);
    EXPECT_EQ(LogFileUI::close(const_cast<char *>("")), 0);
    // The library works on without a log.
    simcam_add_camera(SIMCAM_PANASONIC, 0xFF00);
    EXPECT_EQ(gHIDWrapper.init(), 1);
    EXPECT_EQ(gHIDWrapper.selHIDDevice(), 1);
    EXPECT_EQ(gHIDWrapper.unselectHIDDevice(), 0);
    ASSERT_EQ(rmdir("HIDWrapperJ.log"), 0);
}

TEST_F(LogFile, AClosedLogDropsLinesAndClosesOnce)
{
    EXPECT_EQ(LogFileUI::close(const_cast<char *>("")), 0);
    EXPECT_EQ(fpLOGFILEUI, nullptr);
    print("dropped");
    EXPECT_EQ(LogFileUI::close(const_cast<char *>("")), 0);
    EXPECT_EQ(logTexts(), std::vector<std::string>{"------ INIT ------------------------ INIT -------"});
}

// A line whose write is interrupted, or takes only part of it at a time, still reaches the log
// whole, once, and the next line starts on a line of its own.
TEST_F(LogFile, AnInterruptedOrShortWriteStillWritesTheWholeLine)
{
    gWritevCalls = 0;
    gChoppy = true;
    print("a line written a few bytes at a time");
    print("");
    print("and the next");
    gChoppy = false;
    EXPECT_GT(gWritevCalls, 20);
    std::vector<std::string> lines = rawLogLines();
    ASSERT_EQ(lines.size(), 4u);
    const char *want[] = {"a line written a few bytes at a time", "", "and the next"};
    for (int i = 0; i < 3; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[static_cast<size_t>(i) + 1], m, kStampedLine))
            << lines[static_cast<size_t>(i) + 1];
        EXPECT_EQ(m[3].str(), want[i]);
    }
}

// The host calls in with errno as its own last call left it: an EINTR from an earlier
// interrupted call must not keep the log's lock from being taken once it is free. In a child
// process, so that a lock that never comes is a failure here, not a test that hangs.
TEST_F(LogFile, AStaleInterruptionInErrnoDoesNotKeepTheLineFromBeingWritten)
{
    const pid_t child = fork();
    if (child == 0) {
        errno = EINTR;
        print("after an interrupted call of the host's");
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    for (int i = 0; i < 500 && waitpid(child, &status, WNOHANG) == 0; ++i) {
        usleep(10000);
    }
    if (status == -1) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the line's write never took the lock";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(newTexts(), std::vector<std::string>{"after an interrupted call of the host's"});
}

// A host that has closed its standard input (a daemon) gets descriptor 0 for the log: that is a
// log like any other. In a child process, whose descriptor 0 is its own to close.
TEST_F(LogFile, ALogOpenedAsDescriptorZeroIsALog)
{
    LogFileUI::close(const_cast<char *>(""));
    const pid_t child = fork();
    if (child == 0) {
        close(0);
        char scratch[256];
        LogFileUI::init(scratch);
        const bool atZero = LogFileUI::isOpen() && fileno(fpLOGFILEUI) == 0;
        print("on descriptor 0");
        _exit(atZero ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no log on descriptor 0";
    EXPECT_EQ(newTexts().back(), "on descriptor 0");
}

TEST_F(LogFile, ANullTextIsLoggedAsNull)
{
    LogFileUI::print(nullptr);
    EXPECT_EQ(logTexts().back(), "(null)");
}

TEST_F(LogFile, PrintCodeFormatsOneValueWithinItsBuffer)
{
    char intFormat[] = "value=%d!";
    char doubleFormat[] = "ratio %.3f";
    LogFileUI::print_code(intFormat, -42);
    LogFileUI::print_code(doubleFormat, 2.5);
    std::string longFormat = std::string(600, 'x') + "%d";
    LogFileUI::print_code(const_cast<char *>(longFormat.c_str()), 7);
    std::vector<std::string> t = newTexts();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], "value=-42!");
    EXPECT_EQ(t[1], "ratio 2.500");
    EXPECT_EQ(t[2], std::string(511, 'x'));
}

TEST_F(LogFile, PrnTimeStartsALineTheNextWriteEnds)
{
    LogFileUI::prn_time();
    print("rest");
    std::vector<std::string> lines = rawLogLines();
    ASSERT_EQ(lines.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, kStampedLine));
    std::string rest = m[3].str();
    ASSERT_TRUE(std::regex_match(rest, m, kStampedLine)) << rest;
    EXPECT_EQ(m[3].str(), "rest");
}

TEST_F(LogFile, CalcPosFindsTheEndOfTheWordReachingTheOffset)
{
    LogFileUI::close(const_cast<char *>(""));
    writeFile("HIDWrapperJ.log", "alpha beta\t\tgamma\ndelta ");
    char dir[64] = ".";
    LogFileUI::check_len(dir); // opens the file as the log without a banner
    ASSERT_NE(fpLOGFILEUI, nullptr);
    struct {
        int n;
        long pos;
    } cases[] = {{-5, 0}, {0, 0}, {1, 5}, {5, 5}, {6, 10}, {10, 10}, {11, 17}, {18, 23}, {23, 23}, {24, 24}, {500, 24}};
    for (const auto &c : cases) {
        EXPECT_EQ(LogFileUI::calc_pos(c.n), c.pos) << "n=" << c.n;
    }
    // A line written after the search still goes to the end.
    print("x");
    std::string content = readFile("HIDWrapperJ.log");
    EXPECT_EQ(content.compare(0, 24, "alpha beta\t\tgamma\ndelta "), 0);
    EXPECT_EQ(content.substr(content.size() - 3), "\tx\n");
}

// ---- trimming ------------------------------------------------------------------------------

// The trimming rule written out plainly over the whole file, to check the real one against:
// everything from the start of the line that holds byte S - kLogTrimSize to the end; where no line
// end lies at or before that byte, everything behind the first line end after it.
std::string referenceTrim(const std::string &file)
{
    const long long keep = kLogTrimSize;
    long long S = static_cast<long long>(file.size());
    if (S < keep) {
        return file;
    }
    auto lineEnd = [](char ch) { return ch == '\n' || ch == '\0'; };
    long long K = 0;
    for (long long i = 0; i <= S - keep; ++i) {
        if (lineEnd(file[static_cast<size_t>(i)])) {
            K = i + 1;
        }
    }
    if (K == 0) {
        K = S;
        for (long long i = S - keep + 1; i < S; ++i) {
            if (lineEnd(file[static_cast<size_t>(i)])) {
                K = i + 1;
                break;
            }
        }
    }
    return file.substr(static_cast<size_t>(K));
}

std::string lines(size_t total, size_t lineLength, char fill = 'a')
{
    std::string s;
    s.reserve(total);
    while (s.size() < total) {
        size_t n = std::min(lineLength - 1, total - s.size());
        s.append(n, fill);
        if (s.size() < total) {
            s.push_back('\n');
        }
    }
    return s;
}

struct TrimCase {
    std::string name;
    std::string content;
};

void PrintTo(const TrimCase &c, std::ostream *os) { *os << c.name; }


class TrimTable : public CameraTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(TrimTable, KeepsTheNewestWholeLines)
{
    const TrimCase &c = GetParam();
    LogFileUI::close(const_cast<char *>(""));
    ASSERT_EQ(mkdir("logs", 0700), 0);
    writeFile("logs/HIDWrapperJ.log", c.content);
    char dir[64] = "logs";
    LogFileUI::check_len(dir);
    EXPECT_STREQ(dir, "logs/HIDWrapperJ.log");
    ASSERT_NE(fpLOGFILEUI, nullptr);
    std::string expected = referenceTrim(c.content);
    std::string got = readFile("logs/HIDWrapperJ.log");
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    // Nothing behind the cut is dropped: the newest lines are the ones a reader of the log needs.
    ASSERT_LE(got.size(), c.content.size());
    EXPECT_EQ(c.content.compare(c.content.size() - got.size(), got.size(), got), 0) << "the newest text was cut";
    // The log stays open at the end of what was kept.
    print("next");
    std::string after = readFile("logs/HIDWrapperJ.log");
    ASSERT_GE(after.size(), got.size());
    EXPECT_EQ(after.compare(0, got.size(), got), 0);
    EXPECT_EQ(after.substr(after.size() - 5), "next\n");
    // Nothing is left beside it.
    EXPECT_EQ(system("test $(ls logs | wc -l) -eq 1"), 0);
}

std::string withHead(std::string s, const std::string &head)
{
    s.replace(0, head.size(), head);
    return s;
}

// A line as the library writes it, the newest of the log when the trim comes.
const std::string kLineBeforeTheTrim = "Fri Dec 11 16:30:20 2026\tjust before the trim\n";

std::string beforeTheTrim(std::string s)
{
    return s + kLineBeforeTheTrim;
}

// Session-like lines of mixed length (time stamp, tab, text) up to about `total` bytes.
std::string sessionLines(size_t total, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> length(1, 400);
    std::string s;
    for (int i = 0; s.size() < total; ++i) {
        s += "Fri Dec 11 16:30:20 2026\tline " + std::to_string(i) + " " + std::string(length(rng), 's') + "\n";
    }
    return s;
}

std::vector<TrimCase> trimCases()
{
    std::vector<TrimCase> v = {
        {"JustBelowTheLimitUntouched", lines(kLogTrimSize - 1, 100)},
        {"AtTheLimitEndingInALineFeed", lines(kLogTrimSize - 1, 100) + "\n"},
        {"NoLineEndAtAll", std::string(kLogTrimSize + 100000, 'z')},
        {"ALastLineWithoutLineFeedIsKept", lines(kLogTrimSize + 600000, 77) + "tail"},
        {"ALastLineOfOneByteWithoutLineFeedIsKept", lines(kLogTrimSize + 600000, 77) + "\nt"},
        {"HalfAgainTheLimitOfShortLines", lines(kLogTrimSize * 3 / 2, 64) + "\n"},
        {"NulBytesCountAsLineEnds",
         [] {
             std::string s = lines(kLogTrimSize + 200000, 90);
             for (size_t i = 150; i < s.size(); i += 1000) {
                 s[i] = '\0';
             }
             return s;
         }()},
        // Where only a NUL tells: after the last line feed before the cut, and in the last line.
        {"NulBytesAtTheCutAndInTheLastLine",
         [] {
             std::string s = lines(kLogTrimSize + 200000, 90);
             s[s.size() - kLogTrimSize - 5] = '\0';
             s[s.size() - 20] = '\0';
             return s;
         }()},
        // A line end just before the cut, then one long line: the kept text runs past the limit.
        {"LongLineAtTheCut", beforeTheTrim(lines(99990, 50) + "\n" + std::string(300000, 'L') + "\n" +
                                           lines(kLogTrimSize - 100000, 120) + "\n" + lines(5000, 60) + "\n")},
        {"FirstByteIsALineEnd", withHead(lines(kLogTrimSize, 100), "\n")},
        // Each row below ends with the line written just before the trim; the test writes one
        // after it. Both must be there afterwards.
        {"A3000ByteLineStraddlesTheCut",
         [] {
             std::string tail = lines(kLogTrimSize - 1000, 100) + "\n";
             return beforeTheTrim(lines(60000, 100) + "\n" + std::string(2999, 'S') + "\n" + tail);
         }()},
        // No line end before the cut: it is made behind the first line, and the log stays bounded.
        {"TheLogBeginsWithA200kBLine",
         beforeTheTrim(std::string(200000 - 1, 'B') + "\n" + lines(kLogTrimSize - 150000, 100) + "\n")},
        {"ALineEndExactlyTheLimitBehindTheCutWithALineBehindIt",
         [] {
             std::string head = lines(60000, 100) + "\n";
             std::string kept = std::string(9999, 'F') + "\n" + lines(kLogTrimSize - 10000, 100);
             kept += "\n"; // byte kLogTrimSize of the kept text
             return head + kept + kLineBeforeTheTrim;
         }()},
        {"OneByteBelowTheLimit", beforeTheTrim(lines(kLogTrimSize - 1 - kLineBeforeTheTrim.size() - 1, 100) + "\n")},
        {"AtTheLimit", beforeTheTrim(lines(kLogTrimSize - kLineBeforeTheTrim.size() - 1, 100) + "\n")},
        {"OneByteOverTheLimit", beforeTheTrim(lines(kLogTrimSize + 1 - kLineBeforeTheTrim.size() - 1, 100) + "\n")},
    };
    // The only line end near the cut (byte size - kLogTrimSize) one byte before it, at it and one
    // byte after it, a single long line behind: which side of the cut it falls on decides
    // whether that line is kept.
    for (int at : {-1, 0, 1}) {
        const char *names[] = {"ALineEndOneByteBeforeTheCut", "ALineEndExactlyAtTheCut", "ALineEndOneByteAfterTheCut"};
        const size_t head = static_cast<size_t>(100000 + at);
        std::string text =
            std::string(head - 1, 'H') + "\n" + std::string(kLogTrimSize - 2 - static_cast<size_t>(at), 'T') + "\n";
        v.push_back({names[at + 1], text});
    }
    // A line end just before the cut and one just after it: the cut follows the one before,
    // and the short line between the two is kept.
    v.push_back({"ALineEndEachSideOfTheCut",
                 std::string(99999, 'H') + "\n" + "X\n" + std::string(kLogTrimSize - 3, 'T') + "\n"});
    for (unsigned seed = 1; seed <= 5; ++seed) {
        std::string name = "SessionLinesOfMixedLengthSeed" + std::to_string(seed);
        v.push_back({name, beforeTheTrim(sessionLines(kLogTrimSize + 50000 + seed * 9973, seed))});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Logs, TrimTable, ::testing::ValuesIn(trimCases()),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(LogFile, TrimmingAMissingLogLeavesNoLog)
{
    char dir[64] = "nowhere";
    LogFileUI::check_len(dir);
    EXPECT_EQ(fpLOGFILEUI, nullptr);
}

TEST_F(LogFile, TrimmingJoinsWithASlashEvenAfterOne)
{
    LogFileUI::close(const_cast<char *>(""));
    ASSERT_EQ(mkdir("d", 0700), 0);
    writeFile("d/HIDWrapperJ.log", "x\n");
    char dir[64] = "d/";
    LogFileUI::check_len(dir);
    EXPECT_STREQ(dir, "d//HIDWrapperJ.log");
    EXPECT_NE(fpLOGFILEUI, nullptr);
}

TEST_F(LogFile, ALogNameFilledToTheLastByteIsCutNotReadPast)
{
    // LOGFILENAME is a writable export: a host may fill all of it, with no terminating zero.
    char saved[sizeof LOGFILENAME];
    memcpy(saved, LOGFILENAME, sizeof saved);
    LogFileUI::close(const_cast<char *>(""));
    memcpy(LOGFILENAME, "ABCDEFGHIJKLMNOP", sizeof LOGFILENAME);
    char buf[sizeof LOGFILENAME];
    LogFileUI::init(buf);
    EXPECT_STREQ(buf, "ABCDEFGHIJKLMNO");
    struct stat st;
    EXPECT_EQ(stat("ABCDEFGHIJKLMNO", &st), 0);
    LogFileUI::close(const_cast<char *>(""));
    ASSERT_EQ(mkdir("d", 0700), 0);
    writeFile("d/ABCDEFGHIJKLMNO", "x\n");
    char dir[64] = "d";
    LogFileUI::check_len(dir);
    EXPECT_STREQ(dir, "d/ABCDEFGHIJKLMNO");
    EXPECT_NE(fpLOGFILEUI, nullptr);
    memcpy(LOGFILENAME, saved, sizeof saved);
}

// ---- pauses --------------------------------------------------------------------------------

TEST_F(LogFile, MsleepSplitsIntoSecondsAndNanoseconds)
{
    // The library's own msleep, not the simulated camera's that stands in for it: looked up in
    // the library itself, with the C library's sleeps caught.
    void *handle = dlopen("libNembrel.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto ownMsleep = reinterpret_cast<decltype(&msleep)>(dlsym(handle, "_Z6msleepm"));
    ASSERT_NE(ownMsleep, nullptr);
    EXPECT_NE(ownMsleep, &msleep);
    simcam_catch_sleeps(1);
    struct {
        unsigned long ms;
        unsigned long long ns;
    } cases[] = {{0, 0}, {1, 1000000ULL}, {800, 800000000ULL}, {1500, 1500000000ULL}, {2000, 2000000000ULL}};
    for (const auto &c : cases) {
        simcam_clear_records();
        EXPECT_EQ(ownMsleep(c.ms), 1);
        EXPECT_EQ(simcam_caught_sleeps(), 1) << c.ms; // one nanosleep
        ASSERT_EQ(simcam_pause_count(), 1u);
        EXPECT_EQ(simcam_pause_ns_at(0), c.ns) << c.ms;
    }
    simcam_catch_sleeps(0);
    dlclose(handle);
}

// A trailing slash on the log's name is not dropped: "name/" asks for a directory, so an existing
// file "name" is no log and stays as it is.
// While sleeps are caught, each of the C library's sleeps is put on the virtual clock at its
// whole length, whichever call asked for it, and takes no time.
TEST_F(LogFile, CaughtSleepsOfTheCLibraryAreCountedAtTheirLength)
{
    simcam_catch_sleeps(1);
    simcam_clear_records();
    const struct timespec half = {0, 500000000L};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(usleep(2999999), 0);
    EXPECT_EQ(sleep(2), 0u);
    EXPECT_EQ(nanosleep(&half, nullptr), 0);
    simcam_catch_sleeps(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(simcam_caught_sleeps(), 3);
    ASSERT_EQ(simcam_pause_count(), 3u);
    EXPECT_EQ(simcam_pause_ns_at(0), 2999999000ULL);
    EXPECT_EQ(simcam_pause_ns_at(1), 2000000000ULL);
    EXPECT_EQ(simcam_pause_ns_at(2), 500000000ULL);
}

TEST_F(LogFile, ALogNameWithATrailingSlashIsNoLogAndTheFileOfThatNameStaysAsItIs)
{
    char saved[sizeof LOGFILENAME];
    memcpy(saved, LOGFILENAME, sizeof saved);
    LogFileUI::close(const_cast<char *>(""));
    writeFile("name", "kept\n");
    snprintf(LOGFILENAME, sizeof LOGFILENAME, "name/");
    char buf[sizeof LOGFILENAME];
    LogFileUI::init(buf);
    memcpy(LOGFILENAME, saved, sizeof saved);
    EXPECT_FALSE(LogFileUI::isOpen());
    const std::string problem = getLogProblem();
    EXPECT_TRUE(problem == "name: not a regular file" || problem == "name: Not a directory") << problem;
    EXPECT_EQ(readFile("name"), "kept\n");
}

// The log's descriptor, at load and after a trim: appending, closed on exec (a program the host
// starts gets no handle on it) and blocking (opened non-blocking only so that a FIFO swapped in
// could not hold the open up; a short write to a non-blocking log would tear a line).
TEST_F(LogFile, TheLogsDescriptorAppendsIsClosedOnExecAndBlocks)
{
    for (bool trimmed : {false, true}) {
        if (trimmed) {
            char dir[64] = ".";
            LogFileUI::check_len(dir);
        }
        ASSERT_TRUE(LogFileUI::isOpen());
        int fd = fileno(fpLOGFILEUI);
        int fl = fcntl(fd, F_GETFL);
        EXPECT_NE(fl & O_APPEND, 0) << (trimmed ? "after a trim" : "at load");
        EXPECT_EQ(fl & O_NONBLOCK, 0) << (trimmed ? "after a trim" : "at load");
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << (trimmed ? "after a trim" : "at load");
    }
}

} // namespace
