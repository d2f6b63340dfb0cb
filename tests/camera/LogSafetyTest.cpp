// The log in a working directory that other users can write: what bears the log's name there,
// or the name of a directory on the way to it, may have been placed by anyone. Each row says
// what was placed, who the host runs as and what it does (loads the library, or trims the log);
// whether a log was opened, the reason the library gives when not, and what the victim file,
// the log and the host look like afterwards are checked. Run as root: the rows need files of
// other owners, and the host's "ordinary user" is a uid of no account, taken with setresuid in a
// child process. Without O_PATH no link is followed at all: the rows whose result differs there
// say so and give that result.
// This file defines an openat of its own (below), which the C library's fortified inline one
// would clash with.
#undef _FORTIFY_SOURCE
#include "CameraFixture.h"
#include "LogFileOpen.h"
#include "LogProblem.h"
#include "LogTestLines.h"
#include "Platform.h"

#include <climits>
#include <cstdarg>
#include <functional>
#include <memory>
#include <optional>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// This file's suite: its name picks the area the cases are labelled with (CMakeLists.txt).
using LogSafety = CameraTest;
// Cases that need root (to mount a filesystem), labelled so.
using LogAsRoot = CameraTest;

// Another user's move in the instant between the library's look at the log's name and its open
// of it: the test's openat stands in front of the C library's for the library's calls, and runs
// the racer, once, just before the first open of the log's name whose flags it accepts.
namespace {
std::function<bool(int flags)> gRaceBefore;
std::function<void()> gRacer;
} // namespace

extern "C" int openat(int dirfd, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    if (gRacer && strcmp(path, "HIDWrapperJ.log") == 0 && gRaceBefore(flags)) {
        std::function<void()> racer = std::move(gRacer);
        gRacer = nullptr;
        racer();
    }
    using Real = int (*)(int, const char *, int, ...);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "openat"));
    return real(dirfd, path, flags, mode);
}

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
    LogProblem code = LogProblem::Count; // getLogProblemCode() afterwards
    std::string problem;                 // getLogProblem() afterwards
};

// Runs the host's action as `who` in the shared directory, in a child process that is given 5 s.
// A trim is of the log in trimDir.
Outcome runHost(uid_t who, Host action, const std::string &dir, const std::string &trimDir)
{
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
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
            char d[4096];
            snprintf(d, sizeof d - 32, "%s", trimDir.c_str());
            LogFileUI::check_len(d);
        }
        // The reason's number as one byte, then its text.
        const unsigned char code = static_cast<unsigned char>(getLogProblemCode());
        const char *problem = getLogProblem();
        if (write(pipeFds[1], &code, 1) != 1 || write(pipeFds[1], problem, strlen(problem)) < 0) {
            _exit(5);
        }
        _exit(LogFileUI::isOpen() ? 1 : 0);
    }
    ::close(pipeFds[1]);
    Outcome o;
    int status = 0;
    for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
        if (waited >= 5000) {
            o.hung = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ::close(pipeFds[0]);
            return o;
        }
        usleep(10000);
    }
    char buf[1024];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) {
        o.problem.append(buf, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    if (!o.problem.empty()) {
        o.code = static_cast<LogProblem>(static_cast<unsigned char>(o.problem[0]));
        o.problem.erase(0, 1);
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

// What the host ends with: a log (reason None) or none, and the library's reason and its text.
struct Expect {
    LogProblem code;
    std::string problem;
    bool logOpen() const { return code == LogProblem::None; }
};

const Expect kOpened{LogProblem::None, ""};

// Both the reason and its text, so that a right answer given for the wrong reason shows.
void expectReason(bool logOpen, LogProblem code, const std::string &problem, const Expect &e)
{
    EXPECT_EQ(logOpen, e.logOpen());
    EXPECT_STREQ(logProblemName(code), logProblemName(e.code));
    EXPECT_EQ(problem, e.problem);
}

struct Row {
    const char *sentence;
    uid_t host;
    Host action;
    // Places things in dir (the victim lives in dir + "/elsewhere"), as root.
    std::function<void(const std::string &dir)> place;
    Expect expect;
    // What must hold afterwards, given whether this build opened a log.
    std::function<void(const std::string &dir, bool logOpen)> check;
    // The result where no link is followed (no O_PATH), when it differs.
    std::optional<Expect> withoutLinks = std::nullopt;
    // The directory a trim is asked for (default "."), given the test's directory.
    std::function<std::string(const std::string &dir)> trimDir = nullptr;
};

void PrintTo(const Row &r, std::ostream *os) { *os << r.sentence; }

const Expect &expected(const Row &r) { return !NEMBREL_HAVE_O_PATH && r.withoutLinks ? *r.withoutLinks : r.expect; }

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
    Outcome o = runHost(r.host, r.action, dir_, r.trimDir ? r.trimDir(dir_) : ".");
    EXPECT_FALSE(o.hung) << "the host hung";
    expectReason(o.logOpen, o.code, o.problem, expected(r));
    r.check(dir_, o.logOpen);
}

const std::string kSecret = "root:secret:0600\n";
const std::string kOtherUid = std::to_string(kOther);
const Expect kOthersLink{LogProblem::OthersSymlink,
                         "HIDWrapperJ.log: a symbolic link of another user (uid " + kOtherUid + ")"};
const Expect kOthersDirLink{LogProblem::OthersSymlink, "logs: a symbolic link of another user (uid " + kOtherUid + ")"};
// Without O_PATH the host's own link is not followed either.
const Expect kUnfollowed{LogProblem::SymlinkNotFollowed,
                         "HIDWrapperJ.log: a symbolic link, which this build does not follow"};

std::string named(const char *sentence, bool asRoot) { return std::string(sentence) + (asRoot ? "_Root" : "_User"); }

// The row names must outlive the table.
const char *keep(const std::string &name)
{
    static std::vector<std::unique_ptr<std::string>> names;
    names.push_back(std::make_unique<std::string>(name));
    return names.back()->c_str();
}

// The host's own private folder elsewhere/private, holding app.log (or not), and a link `logs`
// of the other user to it at `at`: followed, the host would write into its own private folder
// at another user's choice.
void privateFolderBehindAnotherUsersLink(uid_t host, const std::string &at, bool withLog)
{
    ASSERT_EQ(mkdir("elsewhere/private", 0700), 0);
    ASSERT_EQ(chown("elsewhere/private", host, host), 0);
    if (withLog) {
        put("elsewhere/private/app.log", kSecret, host, 0600);
    }
    // Relative to the folder the link is in: the test's, or its shared/.
    link((at.find('/') == 0 ? "../" : "") + std::string("elsewhere/private"), at, kOther);
}

void privateFolderUntouched(bool withLog)
{
    if (withLog) {
        EXPECT_EQ(readFile("elsewhere/private/app.log"), kSecret);
    } else {
        EXPECT_FALSE(exists("elsewhere/private/app.log")) << "a log was created behind another user's link";
    }
}

// The host's chain of n links HIDWrapperJ.log -> l1 -> ... -> l(n-1) -> elsewhere/real.log.
void ownChain(uid_t host, int n)
{
    put("elsewhere/real.log", "older\n", host, 0644);
    for (int i = n - 1; i >= 0; --i) {
        std::string name = i == 0 ? kLog : "l" + std::to_string(i);
        std::string target = i == n - 1 ? "elsewhere/real.log" : "l" + std::to_string(i + 1);
        link(target, name, host);
    }
}

void hostLinesIn(const std::string &path, bool logOpen, const std::vector<std::string> &before)
{
    std::vector<std::string> want = before;
    if (logOpen) {
        want.push_back(kBannerText);
        want.push_back("a line of the host");
    }
    EXPECT_EQ(logTexts(path), want);
}

// The tables of rows below are laid out by hand, a few fields a line, as a table reads best.
// clang-format off
std::vector<Row> rows()
{
    std::vector<Row> v;
    for (uid_t host : {kRoot, kUser}) {
        const bool asRoot = host == kRoot;
        v.push_back({keep(named("AnotherUsersSymlinkToTheHostsOwnFileIsNotFollowed", asRoot)), host, Host::Loads,
                     [host](const std::string &) {
                         put("elsewhere/victim", kSecret, host, 0600);
                         link("elsewhere/victim", kLog, kOther);
                     },
                     kOthersLink,
                     [](const std::string &, bool) {
                         EXPECT_EQ(readFile("elsewhere/victim"), kSecret);
                         EXPECT_TRUE(S_ISLNK(lstatOf(kLog).st_mode));
                     }});
        v.push_back({keep(named("AnotherUsersDanglingSymlinkCreatesNothing", asRoot)), host, Host::Loads,
                     [](const std::string &) { link("elsewhere/nologin", kLog, kOther); }, kOthersLink,
                     [](const std::string &, bool) { EXPECT_FALSE(exists("elsewhere/nologin")); }});
        v.push_back({keep(named("AHardLinkToTheHostsOwnFileIsNotTheLog", asRoot)), host, Host::Loads,
                     [host](const std::string &) {
                         put("elsewhere/victim", kSecret, host, 0600);
                         ASSERT_EQ(::link("elsewhere/victim", kLog.c_str()), 0);
                     },
                     {LogProblem::HardLinked, "HIDWrapperJ.log: more than one hard link"},
                     [](const std::string &, bool) { EXPECT_EQ(readFile("elsewhere/victim"), kSecret); }});
        v.push_back({keep(named("AHardLinkToAnotherUsersFileIsNotTheLog", asRoot)), host, Host::Loads,
                     [](const std::string &) {
                         put("elsewhere/theirs", "theirs\n", kOther, 0666);
                         ASSERT_EQ(::link("elsewhere/theirs", kLog.c_str()), 0);
                     },
                     {LogProblem::HardLinked, "HIDWrapperJ.log: more than one hard link"},
                     [](const std::string &, bool) { EXPECT_EQ(readFile("elsewhere/theirs"), "theirs\n"); }});
        v.push_back({keep(named("TheHostUsersOwnSymlinkIsFollowed", asRoot)), host, Host::Loads,
                     [host](const std::string &) {
                         put("elsewhere/real.log", "older\n", host, 0644);
                         link("elsewhere/real.log", kLog, host);
                     },
                     kOpened,
                     [](const std::string &, bool logOpen) {
                         hostLinesIn("elsewhere/real.log", logOpen, {"older"});
                         EXPECT_TRUE(S_ISLNK(lstatOf(kLog).st_mode));
                     },
                     kUnfollowed});
        v.push_back({keep(named("AFifoIsNeverWrittenAndNeverBlocks", asRoot)), host, Host::Loads,
                     [](const std::string &) {
                         ASSERT_EQ(mkfifo(kLog.c_str(), 0666), 0);
                         ASSERT_EQ(chown(kLog.c_str(), kOther, kOther), 0);
                     },
                     {LogProblem::NotRegularFile, "HIDWrapperJ.log: not a regular file"},
                     [](const std::string &, bool) { EXPECT_TRUE(S_ISFIFO(lstatOf(kLog).st_mode)); }});
        v.push_back({keep(named("ADirectoryIsNoLog", asRoot)), host, Host::Loads,
                     [](const std::string &) { ASSERT_EQ(mkdir(kLog.c_str(), 0777), 0); },
                     {LogProblem::NotRegularFile, "HIDWrapperJ.log: not a regular file"},
                     [](const std::string &, bool) { EXPECT_TRUE(S_ISDIR(lstatOf(kLog).st_mode)); }});
        v.push_back({keep(named("ACreatedLogIsNotWritableByOthers", asRoot)), host, Host::Loads,
                     [](const std::string &) { umask(0); }, kOpened,
                     [host](const std::string &, bool) {
                         umask(022);
                         struct stat st = lstatOf(kLog);
                         EXPECT_EQ(st.st_mode & 07777, 0644u);
                         EXPECT_EQ(st.st_uid, host);
                     }});

        // Every directory on the way counts, not only the log's own name: the host's link
        // HIDWrapperJ.log -> logs/app.log, where another user has made `logs` a link to the
        // host's private folder; then the same through an absolute target in a shared folder.
        for (bool withLog : {true, false}) {
            const char *what = withLog ? "ToAnExistingFile" : "ToCreateAFile";
            v.push_back({keep(named((std::string("AnotherUsersDirectoryLinkOnTheWayIsNotFollowed") + what).c_str(), asRoot)),
                         host, Host::Loads,
                         [host, withLog](const std::string &) {
                             privateFolderBehindAnotherUsersLink(host, "logs", withLog);
                             link("logs/app.log", kLog, host);
                         },
                         kOthersDirLink, [withLog](const std::string &, bool) { privateFolderUntouched(withLog); },
                         kUnfollowed});
            v.push_back({keep(named((std::string("AnotherUsersDirectoryLinkOnAnAbsoluteWayIsNotFollowed") + what).c_str(), asRoot)),
                         host, Host::Loads,
                         [host, withLog](const std::string &dir) {
                             ASSERT_EQ(mkdir("shared", 0777), 0);
                             ASSERT_EQ(chmod("shared", 0777), 0);
                             privateFolderBehindAnotherUsersLink(host, dir + "/shared/logs", withLog);
                             link(dir + "/shared/logs/app.log", kLog, host);
                         },
                         kOthersDirLink, [withLog](const std::string &, bool) { privateFolderUntouched(withLog); },
                         kUnfollowed});
        }
        // Root's own links on the way (as /var/run is) are followed.
        for (bool withLog : {true, false}) {
            v.push_back({keep(named(withLog ? "ARootLinkOnTheWayIsFollowedToAnExistingFile"
                                            : "ARootLinkOnTheWayIsFollowedToCreateAFile",
                                    asRoot)),
                         host, Host::Loads,
                         [host, withLog](const std::string &) {
                             ASSERT_EQ(chown("elsewhere", host, host), 0);
                             if (withLog) {
                                 put("elsewhere/app.log", "older\n", host, 0644);
                             }
                             link("elsewhere", "rootlink", kRoot);
                             link("rootlink/app.log", kLog, host);
                         },
                         kOpened,
                         [withLog, host](const std::string &, bool logOpen) {
                             if (!withLog && logOpen) {
                                 EXPECT_EQ(lstatOf("elsewhere/app.log").st_uid, host);
                             }
                             if (withLog || logOpen) {
                                 hostLinesIn("elsewhere/app.log", logOpen, withLog ? std::vector<std::string>{"older"}
                                                                                    : std::vector<std::string>{});
                             } else {
                                 EXPECT_FALSE(exists("elsewhere/app.log"));
                             }
                         },
                         kUnfollowed});
        }
        // A second name of root's link, or of the host's own, put in the shared folder (where
        // the system lets anyone hard-link what they do not own): it says nothing of who put it
        // there, so it is not followed.
        for (uid_t linkOwner : asRoot ? std::vector<uid_t>{kRoot} : std::vector<uid_t>{kRoot, host}) {
            const bool rootsLink = linkOwner == kRoot && !asRoot;
            v.push_back({keep(named(rootsLink ? "AHardLinkOfRootsLinkToTheHostsFileIsNotFollowed"
                                              : "AHardLinkOfTheHostsOwnLinkToItsFileIsNotFollowed",
                                    asRoot)),
                         host, Host::Loads,
                         [host, linkOwner](const std::string &) {
                             put("elsewhere/victim", kSecret, host, 0600);
                             // Read from the shared folder, where the second name is.
                             link("elsewhere/victim", "elsewhere/link", linkOwner);
                             ASSERT_EQ(::linkat(AT_FDCWD, "elsewhere/link", AT_FDCWD, kLog.c_str(), 0), 0);
                         },
                         {LogProblem::HardLinked, "HIDWrapperJ.log: more than one hard link"},
                         [](const std::string &, bool) { EXPECT_EQ(readFile("elsewhere/victim"), kSecret); },
                         kUnfollowed});
        }
        // A chain of the host's own links: as many as the limit, and one more.
        v.push_back({keep(named("EightOwnLinksInARowAreFollowed", asRoot)), host, Host::Loads,
                     [host](const std::string &) { ownChain(host, 8); }, kOpened,
                     [](const std::string &, bool logOpen) { hostLinesIn("elsewhere/real.log", logOpen, {"older"}); },
                     kUnfollowed});
        v.push_back({keep(named("NineOwnLinksInARowAreNoLog", asRoot)), host, Host::Loads,
                     [host](const std::string &) { ownChain(host, 9); },
                     {LogProblem::TooManySymlinks, "l8: more than 8 symbolic links"},
                     [](const std::string &, bool) { EXPECT_EQ(readFile("elsewhere/real.log"), "older\n"); },
                     kUnfollowed});
        v.push_back({keep(named("TwoOwnLinksToEachOtherAreNoLog", asRoot)), host, Host::Loads,
                     [host](const std::string &) {
                         link("loop", kLog, host);
                         link(kLog, "loop", host);
                     },
                     {LogProblem::TooManySymlinks, "HIDWrapperJ.log: more than 8 symbolic links"},
                     [](const std::string &, bool) { EXPECT_TRUE(S_ISLNK(lstatOf(kLog).st_mode)); }, kUnfollowed});
        // Only the last name is created: a directory missing on the way is not made the log.
        v.push_back({keep(named("AnOwnLinkIntoAMissingDirectoryCreatesNothing", asRoot)), host, Host::Loads,
                     [host](const std::string &) { link("elsewhere/nodir/app.log", kLog, host); },
                     {LogProblem::Missing, "nodir: No such file or directory"},
                     [](const std::string &, bool) { EXPECT_FALSE(exists("elsewhere/nodir")); }, kUnfollowed});
        v.push_back({keep(named("AnOwnLinkToItselfIsNoLog", asRoot)), host, Host::Loads,
                     [host](const std::string &) { link(kLog, kLog, host); },
                     {LogProblem::TooManySymlinks, "HIDWrapperJ.log: more than 8 symbolic links"},
                     [](const std::string &, bool) { EXPECT_TRUE(S_ISLNK(lstatOf(kLog).st_mode)); }, kUnfollowed});

        // check_len opens <dir>/HIDWrapperJ.log: the same rule for the components of dir, and
        // it never creates a log.
        v.push_back({keep(named("ATrimThroughAnotherUsersDirectoryLinkIsNoLog", asRoot)), host, Host::Trims,
                     [host](const std::string &) {
                         ASSERT_EQ(mkdir("elsewhere/private", 0700), 0);
                         ASSERT_EQ(chown("elsewhere/private", host, host), 0);
                         put("elsewhere/private/" + kLog, evenLines(kLogTrimSize + 100000, 80, "old"), host, 0644);
                         link("elsewhere/private", "logs", kOther);
                     },
                     kOthersDirLink,
                     [](const std::string &, bool) {
                         EXPECT_TRUE(readFile("elsewhere/private/" + kLog) == evenLines(kLogTrimSize + 100000, 80, "old"));
                     },
                     std::nullopt, [](const std::string &) { return std::string("logs"); }});
        v.push_back({keep(named("ATrimThroughARootLinkOnTheWayIsFollowed", asRoot)), host, Host::Trims,
                     [host](const std::string &) {
                         put("elsewhere/" + kLog, evenLines(kLogTrimSize + 100000, 80, "old"), host, 0644);
                         link("elsewhere", "rootlink", kRoot);
                     },
                     kOpened,
                     [](const std::string &, bool logOpen) {
                         const std::string big = evenLines(kLogTrimSize + 100000, 80, "old");
                         EXPECT_TRUE(readFile("elsewhere/" + kLog) == (logOpen ? trimmedEven(big, 80) : big));
                     },
                     Expect{LogProblem::SymlinkNotFollowed, "rootlink: a symbolic link, which this build does not follow"},
                     [](const std::string &dir) { return dir + "/rootlink"; }});
        v.push_back({keep(named("ATrimWithNoLogPresentCreatesNothing", asRoot)), host, Host::Trims,
                     [](const std::string &) {}, {LogProblem::Missing, "HIDWrapperJ.log: No such file or directory"},
                     [](const std::string &, bool) { EXPECT_FALSE(exists(kLog)); }});
        v.push_back({keep(named("ATrimThroughAnOwnLinkToNoFileCreatesNothing", asRoot)), host, Host::Trims,
                     [host](const std::string &) { link("elsewhere/missing.log", kLog, host); },
                     {LogProblem::Missing, "missing.log: No such file or directory"},
                     [](const std::string &, bool) { EXPECT_FALSE(exists("elsewhere/missing.log")); }, kUnfollowed});
    }
    const std::string big = evenLines(kLogTrimSize + 100000, 80, "old");
    v.push_back({"ASetUidLogOfAnotherUserTrimmedByRootStaysTheirsAndKeepsItsMode", kRoot, Host::Trims,
                 [big](const std::string &) { put(kLog, big, kOther, 06755); }, kOpened,
                 [big](const std::string &, bool) {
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
                 kOpened,
                 [big](const std::string &, bool) {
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
                 kOpened,
                 [big](const std::string &dir, bool) {
                     ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
                     EXPECT_TRUE(readFile(kLog) == trimmedEven(big, 80));
                 }});
    v.push_back({"NoLogWhereTheUserMayNotCreateOne", kUser, Host::Loads,
                 [](const std::string &dir) { ASSERT_EQ(chmod(dir.c_str(), 0755), 0); },
                 {LogProblem::NoAccess, "HIDWrapperJ.log: Permission denied"},
                 [](const std::string &, bool) { EXPECT_FALSE(exists(kLog)); }});
    v.push_back({"AnotherUsersSymlinkIsNotFollowedByATrim", kRoot, Host::Trims,
                 [big](const std::string &) {
                     put("elsewhere/victim", big, kRoot, 0600);
                     link("elsewhere/victim", kLog, kOther);
                 },
                 kOthersLink, [big](const std::string &, bool) { EXPECT_TRUE(readFile("elsewhere/victim") == big); }});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileDirectory, ::testing::ValuesIn(rows()),
                         [](const auto &p) { return std::string(p.param.sentence); });

// How the walk reads a path, whoever runs it: the directories given to check_len, resolved one
// component at a time as the kernel would ("..", after a link, is the parent of where the link
// led), and the reason when there is no log.
struct PathCase {
    const char *sentence;
    std::string dir; // given to check_len
    Expect expect;
    std::optional<Expect> withoutLinks = std::nullopt;
};

void PrintTo(const PathCase &c, std::ostream *os) { *os << c.sentence; }

class LogPath : public CameraTest, public ::testing::WithParamInterface<PathCase> {};

// "sub" and then "/." until the path is longer than PATH_MAX.
std::string longPath()
{
    std::string p = "sub";
    while (p.size() <= PATH_MAX) {
        p += "/.";
    }
    return p;
}
const std::string kLongPath = longPath();

// The folders and links the rows' paths pass through.
void makePathTree()
{
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_EQ(mkdir("sub/deeper", 0755), 0);
    ASSERT_EQ(symlink("sub/deeper", "hop"), 0);
    ASSERT_EQ(symlink("b", "a"), 0);
    ASSERT_EQ(symlink("a", "b"), 0);
    ASSERT_EQ(mkdir("toroot", 0755), 0);
    ASSERT_EQ(symlink("/", "toroot/HIDWrapperJ.log"), 0);
}

TEST_P(LogPath, IsWalkedOneComponentAtATime)
{
    const PathCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(makePathTree());
    std::vector<char> dir(c.dir.begin(), c.dir.end());
    dir.resize(dir.size() + 32, '\0');
    LogFileUI::check_len(dir.data());
    const Expect &e = !NEMBREL_HAVE_O_PATH && c.withoutLinks ? *c.withoutLinks : c.expect;
    expectReason(LogFileUI::isOpen(), static_cast<LogProblem>(getLogProblemCode()), getLogProblem(), e);
}

// The tool's diagnosis asks the rule without opening a log: the same verdict and reason as the
// open that follows, and nothing created meanwhile (nor in a folder where the log is missing).
TEST_P(LogPath, IsJudgedAsTheOpenWouldBeWithoutCreatingIt)
{
    const PathCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(makePathTree());
    for (const std::string &path : {c.dir + "/HIDWrapperJ.log", std::string("sub/HIDWrapperJ.log")}) {
        struct stat st;
        bool existed = lstat(path.c_str(), &st) == 0;
        char judged[kLogProblemSize];
        LogProblem judgedCode = LogProblem::SystemError;
        bool would = logFileWouldOpen(path.c_str(), judged, sizeof judged, &judgedCode);
        EXPECT_EQ(lstat(path.c_str(), &st) == 0, existed) << path << ": the look created or removed it";
        char opened[kLogProblemSize];
        LogProblem openedCode = LogProblem::SystemError;
        int fd = openLogFile(path.c_str(), LogOpen::CreateOrAppend, opened, sizeof opened, &openedCode);
        if (fd >= 0) {
            close(fd);
        }
        EXPECT_EQ(would, fd >= 0) << path;
        EXPECT_EQ(judgedCode, openedCode) << path;
        EXPECT_STREQ(judged, opened) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LogPath,
    ::testing::Values(
        PathCase{"DotDotAfterADirectoryIsItsParent", "sub/..", kOpened},
        PathCase{"DotDotAfterALinkIsTheParentOfWhereItLed", "hop/../..", kOpened,
                 Expect{LogProblem::SymlinkNotFollowed, "hop: a symbolic link, which this build does not follow"}},
        PathCase{"ALogLinkToTheRootDirectory", "toroot",
                 {LogProblem::NotRegularFile, "HIDWrapperJ.log: not a regular file"},
                 Expect{LogProblem::SymlinkNotFollowed,
                        "HIDWrapperJ.log: a symbolic link, which this build does not follow"}},
        PathCase{"ADirectoryThatIsMissing", "nowhere", {LogProblem::Missing, "nowhere: No such file or directory"}},
        PathCase{"AFileInPlaceOfADirectory", "HIDWrapperJ.log",
                 {LogProblem::NotADirectory, "HIDWrapperJ.log: Not a directory"}},
        PathCase{"TwoLinksToEachOther", "a", {LogProblem::TooManySymlinks, "a: more than 8 symbolic links"},
                 Expect{LogProblem::SymlinkNotFollowed, "a: a symbolic link, which this build does not follow"}},
        // Never looked up shortened: a shorter name could be another file.
        PathCase{"ANameLongerThanTheSystemAllows", std::string(300, 'n'),
                 {LogProblem::NameTooLong, std::string(255, 'n') + ": File name too long"}},
        PathCase{"ANameOneByteLongerThanTheSystemAllows", std::string(256, 'n'),
                 {LogProblem::NameTooLong, std::string(255, 'n') + ": File name too long"}},
        PathCase{"ANameAsLongAsTheSystemAllowsIsLookedUp", std::string(255, 'n'),
                 {LogProblem::Missing, std::string(255, 'n') + ": No such file or directory"}},
        // Each name fits, the whole path does not: no part of it is walked.
        PathCase{"APathLongerThanTheSystemAllows", kLongPath,
                 {LogProblem::NameTooLong, kLongPath.substr(0, 255) + ": File name too long"}}),
    [](const auto &p) { return std::string(p.param.sentence); });

// A working directory removed while a process is in it takes no new name: judged so, not as a
// folder where the log would be created.
TEST_F(CameraTest, ALogInARemovedWorkingDirectoryIsJudgedAsTheOpenFindsIt)
{
    std::string removed = dir_ + "/removed";
    ASSERT_EQ(mkdir(removed.c_str(), 0755), 0);
    ASSERT_EQ(chdir(removed.c_str()), 0);
    ASSERT_EQ(rmdir(removed.c_str()), 0);
    char judged[kLogProblemSize];
    LogProblem judgedCode = LogProblem::None;
    bool would = logFileWouldOpen("HIDWrapperJ.log", judged, sizeof judged, &judgedCode);
    char opened[kLogProblemSize];
    LogProblem openedCode = LogProblem::None;
    int fd = openLogFile("HIDWrapperJ.log", LogOpen::CreateOrAppend, opened, sizeof opened, &openedCode);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    EXPECT_LT(fd, 0);
    EXPECT_FALSE(would);
    EXPECT_EQ(judgedCode, openedCode);
    EXPECT_STREQ(judged, opened);
}

// What another user puts under the log's name just before the library opens it: never taken.
struct RaceCase {
    const char *sentence;
    bool logBefore;                      // an empty log of the host's is there beforehand
    std::function<bool(int flags)> open; // the open the other user goes before
    Expect expect;
};

void PrintTo(const RaceCase &c, std::ostream *os) { *os << c.sentence; }

class LogOpenRace : public CameraTest, public ::testing::WithParamInterface<RaceCase> {};

// Whether a descriptor of this process refers to the file at path.
bool aDescriptorRefersTo(const std::string &path)
{
    struct stat want;
    DIR *fds = opendir("/proc/self/fd");
    if (stat(path.c_str(), &want) != 0 || fds == nullptr) {
        if (fds != nullptr) {
            closedir(fds);
        }
        return false;
    }
    bool found = false;
    while (const struct dirent *e = readdir(fds)) {
        const int fd = atoi(e->d_name);
        struct stat st;
        if (e->d_name[0] != '.' && fd != dirfd(fds) && fstat(fd, &st) == 0 && st.st_dev == want.st_dev &&
            st.st_ino == want.st_ino) {
            found = true;
        }
    }
    closedir(fds);
    return found;
}

TEST_P(LogOpenRace, LeavesWhatTheOtherUserPutThereAlone)
{
    const RaceCase &c = GetParam();
    LogFileUI::close(const_cast<char *>(""));
    ASSERT_EQ(unlink(kLog.c_str()), 0);
    if (c.logBefore) {
        writeFile(kLog, "");
    }
    const std::string theirs = "theirs\n";
    gRaceBefore = c.open;
    gRacer = [&theirs] {
        writeFile("theirs", theirs);
        EXPECT_EQ(rename("theirs", kLog.c_str()), 0);
    };
    char name[32];
    LogFileUI::init(name);
    EXPECT_FALSE(gRacer) << "the open the other user went before never came";
    gRacer = nullptr;
    expectReason(LogFileUI::isOpen(), static_cast<LogProblem>(getLogProblemCode()), getLogProblem(), c.expect);
    EXPECT_EQ(readFile(kLog), theirs);
    EXPECT_FALSE(aDescriptorRefersTo(kLog)) << "a descriptor of what the other user put there is kept";
}

INSTANTIATE_TEST_SUITE_P(
    Races, LogOpenRace,
    ::testing::Values(
        RaceCase{"AFileCreatedJustBeforeTheLogIsNotTakenOver", false,
                 [](int flags) { return (flags & O_CREAT) != 0; },
                 {LogProblem::CreatedMeanwhile, "HIDWrapperJ.log: File exists"}},
        RaceCase{"AFileSwappedInAfterTheLookIsNotOpened", true,
                 [](int flags) { return (flags & O_ACCMODE) == O_RDWR && (flags & O_CREAT) == 0; },
                 {LogProblem::Replaced, "HIDWrapperJ.log: replaced while it was opened"}}),
    [](const auto &p) { return std::string(p.param.sentence); });
// clang-format on

// A link to a FIFO that another process waits to write into, swapped in just before the final
// open of the log: that open follows no link, so the writer stays blocked and the reason is the
// link.
TEST_F(LogSafety, ALinkToAFifoSwappedInBeforeTheFinalOpenIsNotOpened)
{
    LogFileUI::close(const_cast<char *>(""));
    ASSERT_EQ(mkfifo("fifo", 0666), 0);
    pid_t writer = -1;
    gRaceBefore = [](int flags) { return (flags & O_ACCMODE) == O_RDWR && (flags & O_CREAT) == 0; };
    gRacer = [&writer] {
        writer = fork();
        if (writer == 0) {
            int fd = open("fifo", O_WRONLY); // blocks until the FIFO has a reader
            _exit(fd >= 0 ? 0 : 1);
        }
        poll(nullptr, 0, 20); // the writer is in its open
        EXPECT_EQ(symlink("fifo", "link"), 0);
        EXPECT_EQ(rename("link", kLog.c_str()), 0);
    };
    char name[32];
    LogFileUI::init(name);
    EXPECT_FALSE(gRacer) << "the final open never came";
    gRacer = nullptr;
    ASSERT_GT(writer, 0);
    poll(nullptr, 0, 50);
    int status = 0;
    EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the FIFO was opened: its writer went on";
    kill(writer, SIGKILL);
    waitpid(writer, &status, 0);
    EXPECT_FALSE(LogFileUI::isOpen());
    EXPECT_NE(std::string(getLogProblem()).find("symbolic link"), std::string::npos) << getLogProblem();
}

// Without O_PATH a directory on the way is looked at, then opened: another user's link swapped
// in between is not followed, and the reason is the swap, not what the name is now.
TEST_F(LogSafety, ADirectorySwappedForALinkBeforeItIsOpenedIsReplaced)
{
    if (NEMBREL_HAVE_O_PATH) {
        GTEST_SKIP() << "with O_PATH the directory is used by the handle it was looked at with";
    }
    LogFileUI::close(const_cast<char *>(""));
    ASSERT_EQ(unlink(kLog.c_str()), 0);
    ASSERT_EQ(mkdir(kLog.c_str(), 0755), 0);
    writeFile(kLog + "/" + kLog, "older\n");
    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    writeFile("elsewhere/" + kLog, "theirs\n");
    gRaceBefore = [](int flags) { return (flags & O_DIRECTORY) != 0; };
    gRacer = [] {
        EXPECT_EQ(rename(kLog.c_str(), "moved"), 0);
        EXPECT_EQ(symlink("elsewhere", kLog.c_str()), 0);
    };
    char dir[64] = "HIDWrapperJ.log";
    LogFileUI::check_len(dir);
    EXPECT_FALSE(gRacer) << "the directory's open never came";
    gRacer = nullptr;
    expectReason(LogFileUI::isOpen(), static_cast<LogProblem>(getLogProblemCode()), getLogProblem(),
                 {LogProblem::Replaced, "HIDWrapperJ.log: replaced while it was opened"});
    EXPECT_EQ(readFile("elsewhere/" + kLog), "theirs\n");
}

// A log on a filesystem with no free space left is still trimmed: in place, nothing else is
// needed. And a line that only part of reaches the file does not glue the next one onto it.
// A line of which not one byte could be written (the file may grow no more) leaves nothing to
// mend: the next line, once there is room, starts where the file ends, with no line end of its
// own put before it.
TEST_F(LogSafety, ALineOfWhichNothingIsWrittenLeavesTheNextAsItIs)
{
    LogFileUI::print(const_cast<char *>("before"));
    const std::string before = readFile(kLog);
    ASSERT_FALSE(before.empty());
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit full = old;
    full.rlim_cur = before.size();
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    LogFileUI::print(const_cast<char *>("lost"));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(readFile(kLog), before) << "a byte of the line was written";
    LogFileUI::print(const_cast<char *>("whole again"));
    const std::string after = readFile(kLog).substr(before.size());
    EXPECT_NE(after.substr(0, 1), "\n") << "a line end was put before the next line";
    EXPECT_EQ(after.find('\n'), after.size() - 1);
    EXPECT_EQ(after.substr(after.size() - 13), "\twhole again\n");
}

TEST_F(LogAsRoot, AFullFilesystemStillTrimsAndTearsNoLineIntoTheNext)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    }
    ASSERT_EQ(mkdir("small", 0755), 0);
    // Room for the log and a little more, which the test then fills.
    const std::string size = "size=" + std::to_string(kLogTrimSize + 700000);
    if (mount("tmpfs", "small", "tmpfs", 0, size.c_str()) != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    }
    LogFileUI::close(const_cast<char *>(""));
    const std::string big = evenLines(kLogTrimSize + 100000, 80, "old");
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
TEST_F(LogSafety, AnotherProcessAppendingDuringTrimsLosesNoLine)
{
    LogFileUI::close(const_cast<char *>(""));
    writeFile(kLog, evenLines(kLogTrimSize + 50000, kWidth, "old"));
    const int kLines = 3000;
    int firstTrimDone[2];
    ASSERT_EQ(pipe(firstTrimDone), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(firstTrimDone[1]);
        // The second half only after the first trim: trims overlap the appends however slow the
        // first one is.
        writeNumberedLines(kLines, 0, kLines / 2, firstTrimDone[0]);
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
    Tally t = tallyNumberedLines(kLines);
    EXPECT_EQ(t.found, kLines);
    RecordProperty("trims", trims);
}

} // namespace
