// The log in a working directory that other users can write: what bears the log's name there
// may have been placed by anyone. Each row says what was placed, who the host runs as and what
// it does (loads the library, or trims the log); what the victim file, the log and the host look
// like afterwards is checked. Run as root: the rows need files of other owners, and the host's
// "ordinary user" is a uid of no account, taken with setresuid in a child process.
#include "CameraFixture.h"

#include <functional>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr uid_t kRoot = 0;
constexpr uid_t kUser = 64101;  // the host, when it runs as an ordinary user
constexpr uid_t kOther = 64102; // the other user who shares the directory
const std::string kLog = "HIDWrapperJ.log";
const char kBannerText[] = "------ INIT ------------------------ INIT -------";

enum class Host { Loads, Trims };

struct Outcome {
    bool hung = false;
    bool logOpen = false;
};

// Runs the host's action as `who` in the shared directory, in a child process that is given 5 s.
Outcome runHost(uid_t who, Host action, const std::string &dir)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) {
            _exit(3);
        }
        if (who != kRoot && (setgroups(0, nullptr) != 0 || setresgid(who, who, who) != 0 ||
                             setresuid(who, who, who) != 0)) {
            _exit(4);
        }
        if (action == Host::Loads) {
            char buf[16];
            LogFileUI::init(buf);
            LogFileUI::print(const_cast<char *>("a line of the host"));
        } else {
            char d[64] = ".";
            LogFileUI::check_len(d);
        }
        _exit(LogFileUI::isOpen() ? 1 : 0);
    }
    Outcome o;
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
        if (waited >= 5000) {
            o.hung = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return o;
        }
        usleep(10000);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "host child status " << status;
    o.logOpen = WIFEXITED(status) && WEXITSTATUS(status) == 1;
    return o;
}

void put(const std::string &path, const std::string &content, uid_t owner, mode_t mode)
{
    writeFile(path, content);
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

void link(const std::string &target, const std::string &name, uid_t owner)
{
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    ASSERT_EQ(lchown(name.c_str(), owner, owner), 0);
}

struct stat lstatOf(const std::string &path)
{
    struct stat st;
    memset(&st, 0, sizeof st);
    lstat(path.c_str(), &st);
    return st;
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Lines of `width` bytes, line feed included, up to about `total` bytes; each one numbered.
std::string evenLines(size_t total, size_t width, const char *tag)
{
    std::string s;
    char line[256];
    for (int i = 0; s.size() < total; ++i) {
        int n = snprintf(line, sizeof line, "%s %08d ", tag, i);
        std::string l(line, static_cast<size_t>(n));
        l.append(width - 1 - l.size(), '.');
        s += l + "\n";
    }
    return s;
}

// The newest ~1.4 MB of whole lines of a file of even lines (no line is dropped at the end).
std::string trimmedEven(const std::string &s, size_t width)
{
    size_t cut = (s.size() - 1400000) / width * width;
    return s.substr(cut);
}

struct Row {
    const char *sentence;
    uid_t host;
    Host action;
    // Places things in dir (the victim lives in dir + "/elsewhere"), as root.
    std::function<void(const std::string &dir)> place;
    bool logOpen;
    // What must hold afterwards.
    std::function<void(const std::string &dir)> check;
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.sentence; }

class HostileDirectory : public CameraTest, public ::testing::WithParamInterface<Row> {};

TEST_P(HostileDirectory, LeavesTheVictimAloneAndTheHostRunning)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root: the rows place files of other owners and run the host as another user";
    }
    const Row &r = GetParam();
    LogFileUI::close(const_cast<char *>(""));
    ASSERT_EQ(unlink(kLog.c_str()), 0);
    // A shared folder that anyone may write, as the other user needs.
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    r.place(dir_);
    Outcome o = runHost(r.host, r.action, dir_);
    EXPECT_FALSE(o.hung) << "the host hung";
    EXPECT_EQ(o.logOpen, r.logOpen);
    r.check(dir_);
}

const std::string kSecret = "root:secret:0600\n";

std::vector<Row> rows()
{
    std::vector<Row> v;
    for (uid_t host : {kRoot, kUser}) {
        const bool asRoot = host == kRoot;
        v.push_back({asRoot ? "AnotherUsersSymlinkToTheHostsOwnFileIsNotFollowed_Root"
                            : "AnotherUsersSymlinkToTheHostsOwnFileIsNotFollowed_User",
                     host, Host::Loads,
                     [host](const std::string &) {
                         put("elsewhere/victim", kSecret, host, 0600);
                         link("elsewhere/victim", kLog, kOther);
                     },
                     false,
                     [](const std::string &) {
                         EXPECT_EQ(readFile("elsewhere/victim"), kSecret);
                         EXPECT_TRUE(S_ISLNK(lstatOf(kLog).st_mode));
                     }});
        v.push_back({asRoot ? "AnotherUsersDanglingSymlinkCreatesNothing_Root"
                            : "AnotherUsersDanglingSymlinkCreatesNothing_User",
                     host, Host::Loads,
                     [](const std::string &) { link("elsewhere/nologin", kLog, kOther); }, false,
                     [](const std::string &) { EXPECT_FALSE(exists("elsewhere/nologin")); }});
        v.push_back({asRoot ? "AHardLinkToTheHostsOwnFileIsNotTheLog_Root" : "AHardLinkToTheHostsOwnFileIsNotTheLog_User",
                     host, Host::Loads,
                     [host](const std::string &) {
                         put("elsewhere/victim", kSecret, host, 0600);
                         ASSERT_EQ(::link("elsewhere/victim", kLog.c_str()), 0);
                     },
                     false, [](const std::string &) { EXPECT_EQ(readFile("elsewhere/victim"), kSecret); }});
        v.push_back({asRoot ? "AHardLinkToAnotherUsersFileIsNotTheLog_Root" : "AHardLinkToAnotherUsersFileIsNotTheLog_User",
                     host, Host::Loads,
                     [](const std::string &) {
                         put("elsewhere/theirs", "theirs\n", kOther, 0666);
                         ASSERT_EQ(::link("elsewhere/theirs", kLog.c_str()), 0);
                     },
                     false, [](const std::string &) { EXPECT_EQ(readFile("elsewhere/theirs"), "theirs\n"); }});
        v.push_back({asRoot ? "TheHostUsersOwnSymlinkIsFollowed_Root" : "TheHostUsersOwnSymlinkIsFollowed_User", host,
                     Host::Loads,
                     [host](const std::string &) {
                         put("elsewhere/real.log", "older\n", host, 0644);
                         link("elsewhere/real.log", kLog, host);
                     },
                     true,
                     [](const std::string &) {
                         std::vector<std::string> t = logTexts("elsewhere/real.log");
                         EXPECT_EQ(t, (std::vector<std::string>{"older", kBannerText, "a line of the host"}));
                         EXPECT_TRUE(S_ISLNK(lstatOf(kLog).st_mode));
                     }});
        v.push_back({asRoot ? "AFifoIsNeverWrittenAndNeverBlocks_Root" : "AFifoIsNeverWrittenAndNeverBlocks_User", host,
                     Host::Loads,
                     [](const std::string &) {
                         ASSERT_EQ(mkfifo(kLog.c_str(), 0666), 0);
                         ASSERT_EQ(chown(kLog.c_str(), kOther, kOther), 0);
                     },
                     false, [](const std::string &) { EXPECT_TRUE(S_ISFIFO(lstatOf(kLog).st_mode)); }});
        v.push_back({asRoot ? "ADirectoryIsNoLog_Root" : "ADirectoryIsNoLog_User", host, Host::Loads,
                     [](const std::string &) { ASSERT_EQ(mkdir(kLog.c_str(), 0777), 0); }, false,
                     [](const std::string &) { EXPECT_TRUE(S_ISDIR(lstatOf(kLog).st_mode)); }});
        v.push_back({asRoot ? "ACreatedLogIsNotWritableByOthers_Root" : "ACreatedLogIsNotWritableByOthers_User", host,
                     Host::Loads, [](const std::string &) { umask(0); }, true,
                     [host](const std::string &) {
                         umask(022);
                         struct stat st = lstatOf(kLog);
                         EXPECT_EQ(st.st_mode & 07777, 0644u);
                         EXPECT_EQ(st.st_uid, host);
                     }});
    }
    const std::string big = evenLines(1500000, 80, "old");
    v.push_back({"ASetUidLogOfAnotherUserTrimmedByRootStaysTheirsAndKeepsItsMode", kRoot, Host::Trims,
                 [big](const std::string &) { put(kLog, big, kOther, 06755); }, true,
                 [big](const std::string &) {
                     struct stat st = lstatOf(kLog);
                     EXPECT_EQ(st.st_uid, kOther);
                     EXPECT_EQ(st.st_mode & 07777, 06755u) << "the mode is neither carried nor changed";
                     EXPECT_TRUE(readFile(kLog) == trimmedEven(big, 80));
                 }});
    v.push_back({"ALogOfAnotherUserTrimmedByRootIsTheSameFileAfterwards", kRoot, Host::Trims,
                 [big](const std::string &) {
                     put(kLog, big, kOther, 0640);
                     ASSERT_EQ(::link(kLog.c_str(), "elsewhere/inode-probe"), 0);
                     ASSERT_EQ(unlink("elsewhere/inode-probe"), 0);
                 },
                 true,
                 [big](const std::string &) {
                     struct stat st = lstatOf(kLog);
                     EXPECT_EQ(st.st_uid, kOther);
                     EXPECT_EQ(st.st_mode & 07777, 0640u);
                     EXPECT_EQ(st.st_nlink, 1u);
                     EXPECT_TRUE(readFile(kLog) == trimmedEven(big, 80));
                 }});
    v.push_back({"TheUsersLogInADirectoryTheyCannotWriteIsTrimmedInPlace", kUser, Host::Trims,
                 [big](const std::string &dir) {
                     put(kLog, big, kUser, 0644);
                     ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
                 },
                 true,
                 [big](const std::string &dir) {
                     ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
                     EXPECT_TRUE(readFile(kLog) == trimmedEven(big, 80));
                 }});
    v.push_back({"AnotherUsersSymlinkIsNotFollowedByATrim", kRoot, Host::Trims,
                 [big](const std::string &) {
                     put("elsewhere/victim", big, kRoot, 0600);
                     link("elsewhere/victim", kLog, kOther);
                 },
                 false, [big](const std::string &) { EXPECT_TRUE(readFile("elsewhere/victim") == big); }});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileDirectory, ::testing::ValuesIn(rows()),
                         [](const auto &p) { return std::string(p.param.sentence); });

// A log on a filesystem with no free space left is still trimmed: in place, nothing else is
// needed. And a line that only part of reaches the file does not glue the next one onto it.
TEST_F(CameraTest, AFullFilesystemStillTrimsAndTearsNoLineIntoTheNext)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    }
    ASSERT_EQ(mkdir("small", 0755), 0);
    if (mount("tmpfs", "small", "tmpfs", 0, "size=2m") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    }
    LogFileUI::close(const_cast<char *>(""));
    const std::string big = evenLines(1500000, 80, "old");
    writeFile("small/" + kLog, big);
    // Fill what is left.
    int fill = open("small/filler", O_WRONLY | O_CREAT, 0600);
    std::string block(4096, 'f');
    while (write(fill, block.data(), block.size()) > 0) {
    }
    ::close(fill);
    char dir[64] = "small";
    LogFileUI::check_len(dir);
    ASSERT_TRUE(LogFileUI::isOpen());
    EXPECT_TRUE(readFile("small/" + kLog) == trimmedEven(big, 80));

    // Full again: a long line reaches the file only in part.
    fill = open("small/filler", O_WRONLY | O_APPEND);
    while (write(fill, block.data(), block.size()) > 0) {
    }
    // Room for two pages of the next line, not for all of it.
    struct stat st;
    ASSERT_EQ(fstat(fill, &st), 0);
    ASSERT_EQ(ftruncate(fill, st.st_size - 8192), 0);
    ::close(fill);
    std::string longText(200000, 'p');
    LogFileUI::print(const_cast<char *>(longText.c_str()));
    ASSERT_EQ(unlink("small/filler"), 0);
    LogFileUI::print(const_cast<char *>("whole again"));
    std::vector<std::string> t = logTexts("small/" + kLog);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), "whole again");
    LogFileUI::close(const_cast<char *>(""));
    EXPECT_EQ(umount("small"), 0);
}

// Another process appends through the library while this one trims, again and again: every one
// of its lines is kept, whole and in order (the lines are of one length, so that the trimming
// rule's end drops none of them). It writes its second half only once the first trim is done,
// so that it is still appending when the next trims start, however slow this machine (or an
// emulator) makes the first.
TEST_F(CameraTest, AnotherProcessAppendingDuringTrimsLosesNoLine)
{
    LogFileUI::close(const_cast<char *>(""));
    const size_t width = 80;
    writeFile(kLog, evenLines(1450000, width, "old"));
    const int kLines = 3000;
    int firstTrimDone[2];
    ASSERT_EQ(pipe(firstTrimDone), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(firstTrimDone[1]);
        char buf[16];
        LogFileUI::init(buf);
        char text[128];
        for (int i = 0; i < kLines; ++i) {
            if (i == kLines / 2) {
                // The other end is closed once the first trim is done.
                char c;
                if (read(firstTrimDone[0], &c, 1) != 0) {
                    _exit(1);
                }
            }
            // 24 bytes of time, a tab, the text and a line feed: width bytes in all.
            int n = snprintf(text, sizeof text, "new %08d ", i);
            memset(text + n, '.', width - 26 - static_cast<size_t>(n));
            text[width - 26] = '\0';
            LogFileUI::print(text);
        }
        _exit(0);
    }
    ::close(firstTrimDone[0]);
    int trims = 0;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        char d[64] = ".";
        LogFileUI::check_len(d);
        if (++trims == 1) {
            ::close(firstTrimDone[1]);
        }
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(trims, 1);
    int next = 0;
    for (const std::string &line : rawLogLines()) {
        if (line.find(kBannerText) != std::string::npos) {
            continue;
        }
        if (line.size() != width - 1) {
            ADD_FAILURE() << "not a whole line: '" << line.substr(0, 100) << "'";
            continue;
        }
        int i = -1;
        if (sscanf(line.c_str() + 25, "new %d", &i) == 1) {
            ASSERT_EQ(i, next) << "a line of the other process is missing or out of order";
            ++next;
        }
    }
    EXPECT_EQ(next, kLines);
    RecordProperty("trims", trims);
}

} // namespace
