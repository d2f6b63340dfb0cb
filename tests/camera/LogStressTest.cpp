// The log under load: writers on several threads while another closes or trims it, and trims
// killed part-way through.
#include "CameraFixture.h"
#include "LogTrim.h"

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// This file's suite: its name picks the area the cases are labelled with (CMakeLists.txt).
using LogStress = CameraTest;

namespace {

constexpr int kWriters = 4;
constexpr int kLinesPerWriter = 3000;

const std::regex kLine(R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] \d\d:\d\d:\d\d \d{4}\t(w(\d) (\d+) (x+)|int (\d) (\d+)|.*INIT.*|filler.*)$)");

// Writer t's i-th line, through print and print_code in turn; its length varies with i so that
// torn or interleaved lines would not look whole.
void writeLine(int t, int i)
{
    if (i % 3 == 2) {
        char format[32];
        snprintf(format, sizeof format, "int %d %%d", t);
        LogFileUI::print_code(format, i);
        return;
    }
    char text[256];
    snprintf(text, sizeof text, "w%d %d %s", t, i, std::string(static_cast<size_t>(1 + (i * 7919) % 150), 'x').c_str());
    LogFileUI::print(text);
}

// Per writer, the line numbers found; fails the test on any line that is not whole.
std::map<int, std::vector<int>> linesByWriter(const std::string &path)
{
    std::map<int, std::vector<int>> seen;
    for (const std::string &line : rawLogLines(path)) {
        std::smatch m;
        if (!std::regex_match(line, m, kLine)) {
            ADD_FAILURE() << "torn or interleaved line: '" << line.substr(0, 120) << "'";
            continue;
        }
        if (m[2].matched) {
            int i = std::stoi(m[3]);
            EXPECT_EQ(m[4].length(), 1 + (i * 7919) % 150) << line;
            seen[std::stoi(m[2])].push_back(i);
        } else if (m[5].matched) {
            seen[std::stoi(m[5])].push_back(std::stoi(m[6]));
        }
    }
    return seen;
}

void runWriters(const std::function<void(std::atomic<bool> &)> &other)
{
    std::atomic<bool> done{false};
    std::thread side([&] { other(done); });
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kLinesPerWriter; ++i) {
                writeLine(t, i);
            }
        });
    }
    for (std::thread &w : writers) {
        w.join();
    }
    done = true;
    side.join();
}

TEST_F(LogStress, ConcurrentWritersLoseAndTearNothing)
{
    runWriters([](std::atomic<bool> &done) {
        char format[] = "filler %.2f";
        for (double v = 0; !done; v += 1) {
            LogFileUI::print_code(format, v);
        }
    });
    LogFileUI::close(const_cast<char *>(""));
    auto seen = linesByWriter("HIDWrapperJ.log");
    for (int t = 0; t < kWriters; ++t) {
        std::vector<int> expected(kLinesPerWriter);
        for (int i = 0; i < kLinesPerWriter; ++i) {
            expected[static_cast<size_t>(i)] = i;
        }
        EXPECT_EQ(seen[t], expected) << "writer " << t;
    }
}

TEST_F(LogStress, ACloseMidwayKeepsEveryLineWrittenBeforeIt)
{
    runWriters([](std::atomic<bool> &done) {
        // Let the writers get going, then close under them.
        while (!done && rawLogLines().size() < 2000) {
            std::this_thread::yield();
        }
        LogFileUI::close(const_cast<char *>(""));
    });
    auto seen = linesByWriter("HIDWrapperJ.log");
    for (auto &[t, got] : seen) {
        // Lines are written in order, so what reached the file is a gapless start.
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], static_cast<int>(i)) << "writer " << t;
        }
    }
}

TEST_F(LogStress, TrimmingUnderWritersKeepsWholeOrderedLines)
{
    LogFileUI::close(const_cast<char *>(""));
    std::string filler;
    while (filler.size() < static_cast<size_t>(kLogTrimSize) - 10000) {
        filler += "Fri Dec 11 15:47:30 2026\tfiller " + std::string(60, 'f') + "\n";
    }
    writeFile("HIDWrapperJ.log", filler);
    char dir[64] = ".";
    LogFileUI::check_len(dir);
    ASSERT_TRUE(LogFileUI::isOpen());
    std::atomic<int> trims{0};
    runWriters([&](std::atomic<bool> &done) {
        // A trim holds the lock for its whole rewrite: spaced out, so that the writers get on.
        while (!done && trims < 40) {
            char d[64] = ".";
            LogFileUI::check_len(d);
            ++trims;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        while (!done) {
            std::this_thread::yield();
        }
        char d[64] = ".";
        LogFileUI::check_len(d);
    });
    EXPECT_GT(trims.load(), 0);
    std::string content = readFile("HIDWrapperJ.log");
    EXPECT_LE(content.size(), kLogTrimSize + 300u);
    auto seen = linesByWriter("HIDWrapperJ.log");
    for (int t = 0; t < kWriters; ++t) {
        const std::vector<int> &got = seen[t];
        ASSERT_FALSE(got.empty()) << "writer " << t;
        // A trim drops only the oldest lines: what is left of a writer's lines is its newest
        // ones, gapless, in order and never doubled.
        EXPECT_EQ(got.back(), kLinesPerWriter - 1) << "writer " << t << ": its newest lines were cut";
        for (size_t i = 1; i < got.size(); ++i) {
            ASSERT_EQ(got[i], got[i - 1] + 1) << "writer " << t;
        }
    }
}

// The host's own threads call ctime without our lock; its result buffer is shared by the whole
// process, so our time stamps must not be made there: the host's text stays its own while lines
// are written on other threads, and each of our stamps is the text ctime gives for its second.
TEST_F(LogStress, TheHostsCtimeTextIsNotOverwrittenByOurStamps)
{
    const time_t epoch = 0;
    char expected[64];
    snprintf(expected, sizeof expected, "%s", ctime(&epoch));
    std::atomic<int> overwritten{0};
    const time_t before = time(nullptr) - 1; // the banner of SetUp is a moment older
    runWriters([&](std::atomic<bool> &done) {
        while (!done) {
            const char *text = ctime(&epoch);
            if (text == nullptr || strcmp(text, expected) != 0) {
                ++overwritten;
            }
        }
    });
    const time_t after = time(nullptr);
    EXPECT_EQ(overwritten.load(), 0) << "the host's ctime text was overwritten";
    LogFileUI::close(const_cast<char *>(""));
    // Any second between the first line and the last: its ctime text, without the line feed.
    std::set<std::string> stamps;
    for (time_t t = before; t <= after; ++t) {
        char buf[64];
        snprintf(buf, sizeof buf, "%s", ctime(&t));
        stamps.insert(std::string(buf, strlen(buf) - 1));
    }
    for (const std::string &line : rawLogLines()) {
        ASSERT_GE(line.size(), 25u);
        EXPECT_EQ(stamps.count(line.substr(0, 24)), 1u) << line.substr(0, 40);
    }
}

// Whether every line of `kept` is a whole line of `file`, in the same order.
bool holdsEveryLine(const std::string &file, const std::string &kept)
{
    std::vector<std::string> fileLines;
    size_t start = 0;
    for (size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\n') {
            fileLines.push_back(file.substr(start, i - start));
            start = i + 1;
        }
    }
    size_t at = 0;
    size_t from = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i] != '\n') {
            continue;
        }
        std::string line = kept.substr(from, i - from);
        from = i + 1;
        while (at < fileLines.size() && fileLines[at] != line) {
            ++at;
        }
        if (at == fileLines.size()) {
            return false;
        }
        ++at;
    }
    return true;
}

struct KillCase {
    const char *name;
    size_t bytes; // how large the log is
};

void PrintTo(const KillCase &c, std::ostream *os) { *os << c.name; }

class KilledTrim : public CameraTest, public ::testing::WithParamInterface<KillCase> {};

// A trim killed at a random point keeps every line that the trim keeps, whole and in order; the
// lines it was moving when killed may be there twice, older ones may stay behind them.
TEST_P(KilledTrim, KeepsEveryKeptLine)
{
    LogFileUI::close(const_cast<char *>(""));
    std::string old;
    for (int i = 0; old.size() < GetParam().bytes; ++i) {
        old += "line " + std::to_string(i) + " " + std::string(static_cast<size_t>(i % 97), 'k') + "\n";
    }
    ASSERT_EQ(mkdir("kill", 0700), 0);
    const std::string path = "kill/HIDWrapperJ.log";
    writeFile(path, old);

    // What a whole trim keeps, and how long it takes here, to spread the kills over it.
    std::string trimmed;
    long long spanNs = 0;
    {
        timespec a, b;
        clock_gettime(CLOCK_MONOTONIC, &a);
        char dir[64] = "kill";
        LogFileUI::check_len(dir);
        clock_gettime(CLOCK_MONOTONIC, &b);
        LogFileUI::close(const_cast<char *>(""));
        spanNs = (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
        trimmed = readFile(path);
        ASSERT_LT(trimmed.size(), old.size());
    }

    std::mt19937 rng(12345);
    int untouched = 0, done = 0, partWay = 0;
    for (int round = 0; round < 60; ++round) {
        writeFile(path, old);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char dir[64] = "kill";
            LogFileUI::check_len(dir);
            _exit(0);
        }
        long long delay = std::uniform_int_distribution<long long>(0, spanNs * 3 / 2)(rng);
        timespec d{static_cast<time_t>(delay / 1000000000LL), static_cast<long>(delay % 1000000000LL)};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &d, nullptr);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        std::string now = readFile(path);
        if (now == old) {
            ++untouched;
        } else if (now == trimmed) {
            ++done;
        } else {
            ++partWay;
        }
        ASSERT_TRUE(holdsEveryLine(now, trimmed)) << "round " << round << ": a kept line is lost";
    }
    std::printf("killed trims of a %zu-byte log: %d untouched, %d part-way, %d done\n", old.size(), untouched,
                partWay, done);
    RecordProperty("untouched", untouched);
    RecordProperty("partWay", partWay);
    RecordProperty("done", done);
}

INSTANTIATE_TEST_SUITE_P(Logs, KilledTrim,
                         ::testing::Values(KillCase{"TwiceTheLimit", 2 * kLogTrimSize},
                                           // Little over the limit: the lines move by less than a
                                           // page, so a trim takes many small writes.
                                           KillCase{"JustOverTheLimit", kLogTrimSize + 3000}),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
