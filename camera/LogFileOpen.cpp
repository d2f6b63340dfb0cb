#include "LogFileOpen.h"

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
// Every check is made on the object that was opened (fstat of the descriptor), never on a path
// looked at before, so that nothing can be swapped in between. The file is opened non-blocking
// (a FIFO or a device swapped in must not hold us up before we can refuse it) and asks for no
// controlling terminal.
//
// ".." is opened relative to the directory reached so far, so after a link it is the parent of
// where the link led, as the kernel itself resolves it; it is never a link.

namespace {

constexpr int kOpenFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

#if NEMBREL_HAVE_O_PATH
// A handle on a name itself, link or not, that reads and changes nothing.
constexpr int kLookFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int kDirFlags = O_SEARCH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
// Without a search-only mode a directory on the way must also be readable.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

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
static_assert(kMaxLogLinks == 8, "the reason's text names the limit");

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

// The directory handle the walk stands on; AT_FDCWD until it has left the working directory.
class Dir {
public:
    Dir() = default;
    Dir(const Dir &) = delete;
    Dir &operator=(const Dir &) = delete;
    ~Dir() { reset(AT_FDCWD); }

    int fd() const { return fd_; }
    // Moves on to fd (a handle of the walk's own, or AT_FDCWD).
    void reset(int fd)
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = AT_FDCWD;
};

// The path still to walk, one component at a time.
class Path {
public:
    // False when the text does not fit.
    bool start(const char *path) { return set(path, "", false); }

    bool absolute() const { return rest_[0] == '/'; }
    bool tooLong() const { return tooLong_; }
    // Nothing but slashes left: the name walked last is a directory ("/" itself, or "dir/.").
    bool done() const { return rest_[pos_ + strspn(rest_ + pos_, "/")] == '\0'; }

    // Takes the next component into name (NAME_MAX + 1 bytes); whether it is the last one, and
    // whether a slash followed it (a name that must then be a directory). A name too long for
    // the buffer is cut, and tooLong() says so: it must not be looked up shortened.
    bool next(char *name, bool *trailingSlash)
    {
        while (rest_[pos_] == '/') {
            ++pos_;
        }
        size_t len = strcspn(rest_ + pos_, "/");
        tooLong_ = len > NAME_MAX;
        size_t keep = tooLong_ ? NAME_MAX : len;
        memcpy(name, rest_ + pos_, keep);
        name[keep] = '\0';
        pos_ += len;
        *trailingSlash = rest_[pos_] == '/';
        while (rest_[pos_] == '/') {
            ++pos_;
        }
        return rest_[pos_] == '\0';
    }

    // Puts a link's text in place of the component just taken; false when it does not fit.
    bool replaceWith(const char *target, bool trailingSlash)
    {
        char tail[PATH_MAX];
        int n = snprintf(tail, sizeof tail, "%s", rest_ + pos_);
        if (n < 0 || static_cast<size_t>(n) >= sizeof tail) {
            return false;
        }
        return set(target, tail, trailingSlash);
    }

private:
    bool set(const char *head, const char *tail, bool trailingSlash)
    {
        const char *sep = tail[0] != '\0' || trailingSlash ? "/" : "";
        int n = snprintf(rest_, sizeof rest_, "%s%s%s", head, sep, tail);
        pos_ = 0;
        return n >= 0 && static_cast<size_t>(n) < sizeof rest_;
    }

    char rest_[PATH_MAX] = "";
    size_t pos_ = 0;
    bool tooLong_ = false;
};

bool isDots(const char *name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

// Steps onto "..", or stays for "."; false with the reason when it cannot.
bool stepDots(Dir &dir, const char *name, Problem &why)
{
    if (name[1] == '\0') {
        return true;
    }
    int up = openat(dir.fd(), "..", kDirFlags);
    if (up < 0) {
        why.system(name, errno);
        return false;
    }
    dir.reset(up);
    return true;
}

// Takes the next name to look up into name (starting from "/" when fromRoot and the path is
// absolute), stepping through "." and ".." on the way; whether it is the last one and had a
// slash after it. False, with the reason, when the walk ends without one.
bool nextName(Path &path, Dir &dir, bool fromRoot, char (&name)[NAME_MAX + 1], bool *last, bool *slash,
              Problem &why)
{
    if (fromRoot && path.absolute()) {
        int root = open("/", kDirFlags);
        if (root < 0) {
            why.system("/", errno);
            return false;
        }
        dir.reset(root);
    }
    for (;;) {
        if (path.done()) {
            why.at(name, kNotRegular);
            return false;
        }
        *last = path.next(name, slash);
        if (path.tooLong()) {
            why.system(name, ENAMETOOLONG);
            return false;
        }
        if (!isDots(name)) {
            return true;
        }
        if (*last) {
            why.at(name, kNotRegular);
            return false;
        }
        if (!stepDots(dir, name, why)) {
            return false;
        }
    }
}

#if NEMBREL_HAVE_O_PATH

int walk(Path &path, LogOpen how, Problem &why)
{
    Dir dir;
    int links = 0;
    char name[NAME_MAX + 1] = "/";
    for (bool restart = true;;) {
        bool last = false;
        bool slash = false;
        if (!nextName(path, dir, restart, name, &last, &slash, why)) {
            return -1;
        }
        restart = false;
        int handle = openat(dir.fd(), name, kLookFlags);
        if (handle < 0) {
            if (errno == ENOENT && last && !slash && how == LogOpen::CreateOrAppend) {
                return create(dir.fd(), name, why);
            }
            return why.fail(name, errno);
        }
        struct stat st;
        if (fstat(handle, &st) != 0) {
            int err = errno;
            close(handle);
            return why.fail(name, err);
        }
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            ssize_t n = -1;
            int err = 0;
            if (st.st_uid != geteuid() && st.st_uid != 0) {
                close(handle);
                return why.refuse(name, kOthersLink, static_cast<unsigned>(st.st_uid));
            }
            // A second name of a link says nothing of who put it here: where the system lets
            // anyone hard-link what they do not own, another user can pin root's link, or ours,
            // in a shared folder, to send us where that link leads.
            if (st.st_nlink != 1) {
                close(handle);
                return why.refuse(name, kHardLinked);
            }
            if (++links > kMaxLogLinks) {
                close(handle);
                return why.refuse(name, kTooManyLinks);
            }
            // The text of the link that was inspected: another link put under the same name
            // meanwhile is not read.
            n = readlinkat(handle, "", target, sizeof target);
            err = n < 0 ? errno : n == 0 ? ENOENT : ENAMETOOLONG;
            close(handle);
            if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) {
                return why.fail(name, err);
            }
            target[n] = '\0';
            if (!path.replaceWith(target, slash)) {
                return why.fail(name, ENAMETOOLONG);
            }
            restart = true;
            continue;
        }
        if (!last) {
            if (!S_ISDIR(st.st_mode)) {
                close(handle);
                return why.fail(name, ENOTDIR);
            }
            dir.reset(handle);
            continue;
        }
        close(handle);
        const LogProblem wrong = slash ? kNotRegular : notALog(st);
        if (wrong != LogProblem::None) {
            return why.refuse(name, wrong);
        }
        // Opened for writing by name again, and it must still be the file that was inspected.
        return keepIfLog(openat(dir.fd(), name, kOpenFlags), &st, name, why);
    }
}

#else

// Why name, which could not be opened without following it, is no log. What the name is now is
// looked at only to say so (a link, whose; not a file): the decision was the open's.
int refuseUnfollowed(int dirfd, const char *name, int err, Problem &why)
{
    struct stat st;
    if (err == ENOENT || fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return why.fail(name, err);
    }
    if (S_ISLNK(st.st_mode)) {
        if (st.st_uid != geteuid() && st.st_uid != 0) {
            return why.refuse(name, kOthersLink, static_cast<unsigned>(st.st_uid));
        }
        return why.refuse(name, LogProblem::SymlinkNotFollowed);
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        return why.refuse(name, kNotRegular);
    }
    return err == EISDIR ? why.refuse(name, kNotRegular) : why.fail(name, err);
}

// Without O_PATH a link cannot be inspected before it is used, so none is followed: every
// component is opened with O_NOFOLLOW, one at a time.
int walk(Path &path, LogOpen how, Problem &why)
{
    Dir dir;
    char name[NAME_MAX + 1] = "/";
    for (bool fromRoot = true;; fromRoot = false) {
        bool last = false;
        bool slash = false;
        if (!nextName(path, dir, fromRoot, name, &last, &slash, why)) {
            return -1;
        }
        if (!last || slash) {
            int sub = openat(dir.fd(), name, kDirFlags);
            if (sub < 0) {
                return refuseUnfollowed(dir.fd(), name, errno, why);
            }
            if (last) {
                close(sub);
                return why.refuse(name, kNotRegular);
            }
            dir.reset(sub);
            continue;
        }
        int fd = openat(dir.fd(), name, kOpenFlags);
        if (fd < 0) {
            int err = errno;
            if (err == ENOENT && how == LogOpen::CreateOrAppend) {
                return create(dir.fd(), name, why);
            }
            return refuseUnfollowed(dir.fd(), name, err, why);
        }
        return keepIfLog(fd, nullptr, name, why);
    }
}

#endif

} // namespace

int openLogFile(const char *path, LogOpen how, char *problem, size_t problemSize, LogProblem *code)
{
    Problem why(problem, problemSize, code);
    if (path == nullptr || path[0] == '\0') {
        return why.fail("", ENOENT);
    }
    Path p;
    if (!p.start(path)) {
        return why.fail(path, ENAMETOOLONG);
    }
    return walk(p, how, why);
}
