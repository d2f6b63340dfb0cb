#include "LogFileOpen.h"

#include "PathWalk.h"
#include "Platform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Why the rule is what it is. The log lies in a working directory that other users may be able
// to write (a shared practice folder, /tmp), so whatever bears the log's name there, and
// whatever bears the name of a directory on the way to it, may have been put there by someone
// else:
// - their symlink would make us append to, or create, a file of their choice with our rights:
//   a link is followed only when it is our own or root's (root's own links such as /var/run stay
//   usable), and that holds for every component of the path, not only the last one, so each
//   component is looked up on its own, without following, and inspected before it is used;
// - a hard link cannot be told from the original, so a file (or a link) with more than one name
//   is refused;
// - a FIFO would block our writes for good once its pipe is full, and a device may act on open.
// The walk (platform/PathWalk.cpp) looks at each component before it uses it; the final name
// is then opened by name again, without following, and must be the file that was looked at, so
// that nothing can be swapped in between. The file is opened non-blocking (a FIFO or a device
// swapped in must not hold us up before we can refuse it) and asks for no controlling terminal.

namespace {

constexpr int kOpenFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// strerror_r comes in two kinds (the GNU one returns the text); either way a text that stays.
[[maybe_unused]] const char *errorText(int rc, const char *buf) { return rc == 0 ? buf : "unknown error"; }
[[maybe_unused]] const char *errorText(const char *text, const char *) { return text; }

// The reason a failed system call gives.
LogProblem fromErrno(int err)
{
    switch (err) {
    case ENOENT:
        return LogProblem::Missing;
    case ENOTDIR:
        return LogProblem::NotADirectory;
    case ENAMETOOLONG:
        return LogProblem::NameTooLong;
    case EACCES:
    case EPERM:
        return LogProblem::NoAccess;
    case EEXIST:
        return LogProblem::CreatedMeanwhile; // only an exclusive create meets it
    default:
        return LogProblem::SystemError;
    }
}

// Where the walk stopped and why: the text and the reason that the caller is handed.
class Problem {
public:
    Problem(char *out, size_t n, LogProblem *code) : out_(out), n_(n), code_(code) { clear(); }

    void clear()
    {
        if (out_ != nullptr && n_ > 0) {
            out_[0] = '\0';
        }
        keep(LogProblem::None);
    }
    // "<name>: <reason's text>" (OthersSymlink with " (uid <value>)").
    void at(const char *name, LogProblem reason, unsigned value = 0)
    {
        keep(reason);
        if (out_ == nullptr || n_ == 0) {
            return;
        }
        // The name is shortened rather than the reason, which says what to do about it.
        if (reason == LogProblem::OthersSymlink) {
            snprintf(out_, n_, "%.255s: %s (uid %u)", name, logProblemText(reason), value);
        } else {
            snprintf(out_, n_, "%.255s: %s", name, logProblemText(reason));
        }
    }
    // "<name>: <the system's error text>".
    void system(const char *name, int err)
    {
        char buf[128];
        keep(fromErrno(err));
        if (out_ != nullptr && n_ > 0) {
            snprintf(out_, n_, "%.255s: %s", name, errorText(strerror_r(err, buf, sizeof buf), buf));
        }
    }
    // -1 with the reason given, so that each refusal is one line.
    int refuse(const char *name, LogProblem reason, unsigned value = 0)
    {
        at(name, reason, value);
        return -1;
    }
    int fail(const char *name, int err)
    {
        system(name, err);
        return -1;
    }

private:
    void keep(LogProblem reason)
    {
        if (code_ != nullptr) {
            *code_ = reason;
        }
    }

    char *out_;
    size_t n_;
    LogProblem *code_;
};

constexpr LogProblem kNotRegular = LogProblem::NotRegularFile;
constexpr LogProblem kHardLinked = LogProblem::HardLinked;
constexpr LogProblem kOthersLink = LogProblem::OthersSymlink;
constexpr LogProblem kTooManyLinks = LogProblem::TooManySymlinks;
static_assert(kMaxPathLinks == 8, "the reason's text names the limit");

// What a regular file with one link that fd is not (None when it is one).
LogProblem notALog(const struct stat &st)
{
    if (!S_ISREG(st.st_mode)) {
        return kNotRegular;
    }
    return st.st_nlink == 1 ? LogProblem::None : kHardLinked;
}

// Checks what fd refers to (and that it is `expected`, when given) and makes it blocking; closes
// it and gives -1 when it may not be the log.
int keepIfLog(int fd, const struct stat *expected, const char *name, Problem &why)
{
    if (fd < 0) {
        return why.fail(name, errno);
    }
    struct stat st;
    LogProblem wrong = LogProblem::None;
    if (fstat(fd, &st) != 0) {
        why.system(name, errno);
        wrong = LogProblem::SystemError;
    } else if ((wrong = notALog(st)) != LogProblem::None) {
        why.at(name, wrong);
    } else if (expected != nullptr && (st.st_dev != expected->st_dev || st.st_ino != expected->st_ino)) {
        wrong = LogProblem::Replaced;
        why.at(name, wrong);
    }
    int fl = wrong == LogProblem::None ? fcntl(fd, F_GETFL) : -1;
    if (wrong == LogProblem::None && (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0)) {
        why.system(name, errno);
        fl = -1;
    }
    if (fl < 0) {
        close(fd);
        return -1;
    }
    why.clear();
    return fd;
}

int create(int dirfd, const char *name, Problem &why)
{
    // O_EXCL: a file that someone else creates meanwhile is not taken over here.
    return keepIfLog(openat(dirfd, name, kOpenFlags | O_CREAT | O_EXCL, 0644), nullptr, name, why);
}

// Why the walk stopped, as the log's reason.
int refuseAt(const PathWalk &walk, Problem &why)
{
    const char *name = walk.at();
    switch (walk.stop()) {
    case PathStop::System:
    case PathStop::LinkUnreadable:
        return why.fail(name, walk.error());
    case PathStop::TooLong:
        return why.fail(name, ENAMETOOLONG);
    case PathStop::NotADirectory:
        return why.fail(name, ENOTDIR);
    case PathStop::LinkOfOthers:
        return why.refuse(name, kOthersLink, walk.value());
    case PathStop::LinkNotFollowed:
        return why.refuse(name, LogProblem::SymlinkNotFollowed);
    case PathStop::LinkHardLinked:
    case PathStop::HardLinked:
        return why.refuse(name, kHardLinked);
    case PathStop::TooManyLinks:
        return why.refuse(name, kTooManyLinks);
    case PathStop::NotRegular:
    case PathStop::NamesADirectory:
        return why.refuse(name, kNotRegular);
    case PathStop::Changed:
        return why.refuse(name, LogProblem::Replaced);
    case PathStop::None:
    case PathStop::OwnerOfOthers: // not asked of the log
    case PathStop::OpenToOthers:
        break;
    }
    return why.refuse(name, LogProblem::SystemError);
}

} // namespace

namespace {

PathPolicy logPolicy(LogOpen how)
{
    PathPolicy policy;
    // Without O_PATH a link cannot be inspected before it is used, so none is followed.
    policy.followLinks = NEMBREL_HAVE_O_PATH;
    policy.linksOneName = true;
    policy.finalOneName = true;
    policy.mayBeMissing = how == LogOpen::CreateOrAppend;
    return policy;
}

} // namespace

int openLogFile(const char *path, LogOpen how, char *problem, size_t problemSize, LogProblem *code)
{
    Problem why(problem, problemSize, code);
    PathWalk walk;
    if (!walk.walk(path, logPolicy(how))) {
        return refuseAt(walk, why);
    }
    if (walk.missing()) {
        return create(walk.dirFd(), walk.name(), why);
    }
    // Opened for writing by name again, and it must still be the file that was inspected.
    return keepIfLog(openat(walk.dirFd(), walk.name(), kOpenFlags), &walk.stat(), walk.name(), why);
}

bool logFileWouldOpen(const char *path, char *problem, size_t problemSize, LogProblem *code)
{
    Problem why(problem, problemSize, code);
    PathWalk walk;
    if (!walk.walk(path, logPolicy(LogOpen::CreateOrAppend))) {
        return refuseAt(walk, why) >= 0;
    }
    if (walk.missing()) {
        // What the exclusive create would meet: a directory removed meanwhile (it takes no new
        // name, even for root), one this user may not add a name to, or one on a file system
        // mounted read-only.
        struct stat dir;
        if (fstatat(walk.dirFd(), ".", &dir, 0) == 0 && dir.st_nlink == 0) {
            return why.fail(walk.name(), ENOENT) >= 0;
        }
        if (faccessat(walk.dirFd(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
            return why.fail(walk.name(), errno) >= 0;
        }
        return true;
    }
    int fd = keepIfLog(openat(walk.dirFd(), walk.name(), kOpenFlags), &walk.stat(), walk.name(), why);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}
