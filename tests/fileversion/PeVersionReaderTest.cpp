// Our PE reader against the fixtures, over a file and over a memory span of exactly the
// input's size, and against cut, corrupted and non-regular inputs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FileVersionQuery.h"
#include "FixtureCases.h"
#include "PeVersionReader.h"

namespace {

const std::string kFixtures = PELLIMOR_FIXTURES_DIR;

// A read that fails: no version, and both the reader and the problem say why.
void expectReadFailure(ByteReader &reader)
{
    std::uint32_t ms = 0, ls = 0;
    VersionProblem why = VersionProblem::Count;
    EXPECT_FALSE(readPeFileVersion(reader, &ms, &ls, &why));
    EXPECT_TRUE(reader.readFailed());
    EXPECT_STREQ(versionProblemName(why), "ReadFailed");
}

std::vector<unsigned char> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::string text(std::uint32_t ms, std::uint32_t ls)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ms >> 16, ms & 0xFFFFu, ls >> 16, ls & 0xFFFFu);
    return buf;
}

// Runs the reader over a heap copy of exactly `size` bytes, so a sanitizer catches any over-read.
std::string readOverMemory(const std::vector<unsigned char> &bytes, std::size_t size,
                           std::uint64_t *bytesRead = nullptr, VersionProblem *why = nullptr)
{
    std::unique_ptr<unsigned char[]> exact(new unsigned char[size == 0 ? 1 : size]);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size), exact.get());
    ByteReader reader = ByteReader::overMemory(exact.get(), size);
    std::uint32_t ms = 0xDEADBEEF, ls = 0xDEADBEEF;
    const bool found = readPeFileVersion(reader, &ms, &ls, why);
    if (bytesRead != nullptr)
        *bytesRead = reader.bytesRead();
    if (!found) {
        EXPECT_EQ(ms, 0xDEADBEEFu) << "a failed read must leave the version alone";
        return "0.0.0.0";
    }
    return text(ms, ls);
}

TEST(PeVersionReader, EveryFixtureGivesItsVersionFromFileAndFromMemory)
{
    const std::vector<FixtureCase> cases = loadFixtureCases(kFixtures);
    ASSERT_FALSE(cases.empty()) << "no cases.txt in " << kFixtures;
    for (const FixtureCase &c : cases) {
        SCOPED_TRACE(c.file + ": " + c.what);
        const std::string path = kFixtures + "/" + c.file;
        std::uint32_t ms = 0, ls = 0;
        VersionProblem why = VersionProblem::Count;
        EXPECT_EQ(queryFileVersion(path.c_str(), &ms, &ls, &why) ? text(ms, ls) : "0.0.0.0", c.expected);
        EXPECT_STREQ(versionProblemName(why), c.reason.c_str());

        const std::vector<unsigned char> bytes = readFile(path);
        std::uint64_t bytesRead = 0;
        why = VersionProblem::Count;
        EXPECT_EQ(readOverMemory(bytes, bytes.size(), &bytesRead, &why), c.expected);
        EXPECT_STREQ(versionProblemName(why), c.reason.c_str());
        // Headers, a few directory entries and the head of the block; never the whole file.
        EXPECT_LE(bytesRead, 2048u);
    }
}

TEST(PeVersionReader, AFileCutAnywhereBeforeTheFixedPartHasNoVersion)
{
    const std::vector<unsigned char> bytes = readFile(kFixtures + "/v1234.dll");
    ASSERT_FALSE(bytes.empty());
    // The fixed part ends 92 bytes after the start of the block; the rest of the file is not read.
    const unsigned char key[] = {'V', 0, 'S', 0, '_', 0, 'V', 0};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(key), std::end(key));
    ASSERT_NE(at, bytes.end());
    const std::size_t fixedEnd = static_cast<std::size_t>(at - bytes.begin()) - 6 + 92;
    for (std::size_t size = 0; size <= bytes.size(); ++size) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        EXPECT_EQ(readOverMemory(bytes, size), size < fixedEnd ? "0.0.0.0" : "1.2.3.4");
    }
}

TEST(PeVersionReader, NoSingleCorruptedByteMakesItCrashOrHang)
{
    const std::vector<unsigned char> original = readFile(kFixtures + "/v65535.dll");
    ASSERT_FALSE(original.empty());
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < original.size(); ++i) {
        for (int value : {0x00, 0x80, 0xFF}) {
            std::vector<unsigned char> bytes = original;
            bytes[i] = static_cast<unsigned char>(value);
            readOverMemory(bytes, bytes.size()); // whatever it answers, within the exact buffer
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// A process that waits in open() to write to `fifo`; it writes a byte once a reader comes.
pid_t startFifoWriter(const std::string &fifo)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(fifo.c_str(), O_WRONLY);
        _exit(fd >= 0 && write(fd, "x", 1) == 1 ? 0 : 1);
    }
    // Until it sleeps (in the open), a lookup could not show whether it would wake it.
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 2000; ++i) {
        std::ifstream in(stat);
        std::string line;
        std::getline(in, line);
        const std::size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S')
            break;
        usleep(1000);
    }
    return pid;
}

bool stillWaiting(pid_t pid)
{
    usleep(100000); // a writer that was let through ends in microseconds
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// The lookup made by a session leader without a controlling terminal, in a child process:
// whether it found a version, why not, and whether the path became its controlling terminal.
struct LookupOutcome {
    bool found;
    bool tookTerminal;
    VersionProblem why;
};

LookupOutcome lookUpAsSessionLeader(const std::string &path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (setsid() < 0)
            _exit(100);
        std::uint32_t ms = 7, ls = 7;
        VersionProblem why = VersionProblem::Count;
        const bool found = queryFileVersion(path.c_str(), &ms, &ls, &why);
        const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY);
        _exit((found ? 1 : 0) | (tty >= 0 ? 2 : 0) | (!found && ms != 7 ? 4 : 0) | static_cast<int>(why) << 3);
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "the lookup died";
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    static_assert(static_cast<int>(VersionProblem::Count) < 32, "the reason fits the exit code's upper bits");
    EXPECT_EQ(code & 4, 0) << "no session of its own (100), or a failed lookup set the version";
    return LookupOutcome{(code & 1) != 0, (code & 2) != 0, static_cast<VersionProblem>(code >> 3)};
}

// Paths that name no regular file: no version, no blocking, and no side effect of an open for
// reading (a waiting FIFO writer let through, a terminal taken as the controlling terminal).
TEST(PeVersionReader, PathsThatAreNoRegularFileHaveNoVersionAndAreNeverOpened)
{
    char dir[] = "/tmp/pellimor-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0); // no writer: a blocking open would hang here
    const std::string waitedOn = std::string(dir) + "/waited-on";
    ASSERT_EQ(mkfifo(waitedOn.c_str(), 0600), 0);
    const std::string linkToFifo = std::string(dir) + "/fifo.dll";
    ASSERT_EQ(symlink(waitedOn.c_str(), linkToFifo.c_str()), 0);
    const std::string missing = std::string(dir) + "/missing.dll";

    // A terminal that is nobody's controlling terminal yet.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);

    struct Row {
        std::string path;
        const char *what;
        bool writerWaits; // a writer waits on the FIFO while the lookup runs
        VersionProblem why;
    } rows[] = {
        {fifo, "a FIFO without a writer", false, VersionProblem::NotRegularFile},
        {waitedOn, "a FIFO with a writer waiting for a reader", true, VersionProblem::NotRegularFile},
        {linkToFifo, "a link to a FIFO with a writer waiting", true, VersionProblem::NotRegularFile},
        {terminal, "a terminal, looked up by a session leader", false, VersionProblem::NotRegularFile},
        {dir, "a directory", false, VersionProblem::NotRegularFile},
        {"/dev/zero", "a device that never ends", false, VersionProblem::NotRegularFile},
        {missing, "a path that does not exist", false, VersionProblem::Missing},
        {missing + "/under", "a path under a name that does not exist", false, VersionProblem::Missing},
        {kFixtures + "/v1234.dll/under", "a path under a file", false, VersionProblem::Missing},
        {"", "an empty path", false, VersionProblem::NoPath},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const pid_t writer = row.writerWaits ? startFifoWriter(waitedOn) : -1;
        const LookupOutcome out = lookUpAsSessionLeader(row.path);
        EXPECT_FALSE(out.found);
        EXPECT_STREQ(versionProblemName(out.why), versionProblemName(row.why));
        EXPECT_FALSE(out.tookTerminal);
        if (writer > 0) {
            EXPECT_TRUE(stillWaiting(writer)) << "the lookup opened the FIFO for reading";
            kill(writer, SIGKILL);
            waitpid(writer, nullptr, 0);
        }
    }
    // The same file through a link and as itself: a regular file is still read.
    const std::string linkToDll = std::string(dir) + "/v1234.dll";
    ASSERT_EQ(symlink((kFixtures + "/v1234.dll").c_str(), linkToDll.c_str()), 0);
    EXPECT_TRUE(lookUpAsSessionLeader(linkToDll).found);

    close(master);
    unlink(linkToDll.c_str());
    unlink(linkToFifo.c_str());
    unlink(waitedOn.c_str());
    unlink(fifo.c_str());
    rmdir(dir);
}

// How many descriptors the process has open (those below 1024: a test's are).
int openDescriptors()
{
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        n += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    }
    return n;
}

// A host looks up the versions of many files over its life: no lookup, found or not, whatever
// stopped it, may leave its descriptor (or its handle on the path) open.
TEST(PeVersionReader, NoLookupLeavesADescriptorOpen)
{
    std::vector<std::string> paths = {"", "/", "/dev/null", kFixtures + "/missing.dll", kFixtures + "/v1234.dll/under"};
    for (const FixtureCase &c : loadFixtureCases(kFixtures)) {
        paths.push_back(kFixtures + "/" + c.file);
    }
    char empty[] = "/tmp/pellimor-empty-XXXXXX";
    const int emptyFd = mkstemp(empty);
    ASSERT_GE(emptyFd, 0);
    close(emptyFd);
    paths.push_back(empty);
    const int before = openDescriptors();
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        std::uint32_t ms = 0, ls = 0;
        queryFileVersion(path.c_str(), &ms, &ls, nullptr);
        ASSERT_EQ(openDescriptors(), before);
    }
    unlink(empty);
}

} // namespace

// Over a file, small reads are served from page windows: whatever the offsets, the bytes must
// be those of the file, reads past the end refused, and a run of reads inside the headers'
// page and one more page (one of them ending exactly at the page's end) must cost two system
// calls.
TEST(ByteReader, FileWindowsGiveTheFilesBytes)
{
    std::vector<unsigned char> content(3 * 4096 + 123);
    for (size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<unsigned char>((i * 131) ^ (i >> 8));
    }
    char path[] = "/tmp/pellimor-window-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));

    struct Read {
        std::uint64_t offset;
        std::size_t n;
        bool ok;
    } reads[] = {
        {0, 64, true},     {60, 4, true},     {4090, 12, true},   {4096, 100, true},  {8191, 2, true},
        {0, 4096, true},   {1, 4096, true},   {100, 9000, true},  {12288, 123, true}, {12288, 124, false},
        {12411, 0, true},  {12412, 0, false}, {12400, 11, true},  {64, 8, true},      {12300, 4096, false},
    };
    ByteReader file = ByteReader::overFile(fd, content.size());
    ByteReader memory = ByteReader::overMemory(content.data(), content.size());
    for (const Read &r : reads) {
        std::vector<unsigned char> a(r.n + 1, 0xAA), b(r.n + 1, 0xAA);
        EXPECT_EQ(file.read(r.offset, a.data(), r.n), r.ok) << r.offset << "+" << r.n;
        EXPECT_EQ(memory.read(r.offset, b.data(), r.n), r.ok) << r.offset << "+" << r.n;
        if (r.ok) {
            EXPECT_TRUE(std::equal(a.begin(), a.end() - 1, content.begin() + static_cast<long>(r.offset)))
                << r.offset << "+" << r.n;
        }
        EXPECT_EQ(a.back(), 0xAA) << "wrote past the read at " << r.offset;
        EXPECT_EQ(a, b) << r.offset << "+" << r.n;
    }

    ByteReader headers = ByteReader::overFile(fd, content.size());
    unsigned char buf[64];
    for (std::uint64_t off : {0, 64, 128, 300, 5000, 5100, 200, 6000, 40, 4032}) {
        ASSERT_TRUE(headers.read(off, buf, sizeof buf));
    }
    EXPECT_EQ(headers.fileReads(), 2u);
    EXPECT_EQ(headers.fileBytes(), 2u * 4096) << "what the lookup cost: two pages";
    close(fd);
    unlink(path);
}

// The host calls in with errno as its own last call left it: an EINTR there is no interrupted
// read of ours. In a child process that an alarm ends, so that a read repeated for ever is a
// failure here, not a test that hangs.
TEST(ByteReader, AStaleInterruptionInErrnoIsNoInterruptedRead)
{
    const std::string path = kFixtures + "/v1234.dll";
    const pid_t child = fork();
    if (child == 0) {
        alarm(5);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            _exit(2);
        }
        ByteReader reader = ByteReader::overFile(fd, static_cast<std::uint64_t>(st.st_size));
        std::uint32_t ms = 0, ls = 0;
        errno = EINTR;
        const bool found = readPeFileVersion(reader, &ms, &ls, nullptr);
        _exit(found && text(ms, ls) == "1.2.3.4" ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the read never ended";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

// A descriptor the system will not read from (here one open for writing only, as a failing disk
// would answer EIO) is a read failure at once, never a read tried again and again.
TEST(ByteReader, ADescriptorThatCannotBeReadIsAReadFailure)
{
    const std::vector<unsigned char> bytes = readFile(kFixtures + "/v1234.dll");
    ASSERT_FALSE(bytes.empty());
    char path[] = "/tmp/pellimor-unreadable-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const int writeOnly = open(path, O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writeOnly, 0);
    ByteReader reader = ByteReader::overFile(writeOnly, bytes.size());
    expectReadFailure(reader);
    EXPECT_EQ(reader.fileReads(), 1u);
    close(writeOnly);
    close(fd);
    unlink(path);
}

// A file that is shorter than the size the reader was given (it shrank after its size was
// taken) is a read failure, never a version read from stale or zeroed bytes; each cut is one
// the layout alone would not refuse.
TEST(ByteReader, AFileShorterThanItsStatedSizeIsAReadFailure)
{
    const std::vector<unsigned char> bytes = readFile(kFixtures + "/v1234.dll");
    ASSERT_FALSE(bytes.empty());
    char path[] = "/tmp/pellimor-short-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    for (std::size_t cut : {std::size_t{0}, std::size_t{64}, std::size_t{300}, bytes.size() - 1}) {
        SCOPED_TRACE("file cut at " + std::to_string(cut));
        ASSERT_EQ(ftruncate(fd, 0), 0);
        ASSERT_EQ(pwrite(fd, bytes.data(), cut, 0), static_cast<ssize_t>(cut));
        ByteReader reader = ByteReader::overFile(fd, bytes.size());
        expectReadFailure(reader);
    }
    close(fd);
    unlink(path);
}
