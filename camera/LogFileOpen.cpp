#include "LogFileOpen.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Why the rule is what it is. The log lies in a working directory that other users may be able
// to write (a shared practice folder, /tmp), so whatever bears the log's name there may have
// been put there by someone else:
// - their symlink would make us append to, or create, a file of their choice with our rights;
// - a hard link cannot be told from the original, so a file with more than one link is refused;
// - a FIFO would block our writes for good once its pipe is full, and a device may act on open.
// Every check is made on the object that was opened (fstat of the descriptor), never on a path
// looked at before, so that nothing can be swapped in between. The first open is non-blocking
// (a FIFO or a device must not hold us up before we can refuse it) and asks for no
// controlling terminal.

namespace {

constexpr int kOpenFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool isSingleRegular(const struct stat &st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

// Checks what fd refers to (and that it is `expected`, when given) and makes it blocking; closes
// it and gives -1 when it may not be the log.
int keepIfLog(int fd, const struct stat *expected)
{
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && isSingleRegular(st);
    if (ok && expected != nullptr) {
        ok = st.st_dev == expected->st_dev && st.st_ino == expected->st_ino;
    }
    int fl = ok ? fcntl(fd, F_GETFL) : -1;
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int create(int dirfd, const char *name)
{
    // O_EXCL: a file that someone else creates meanwhile is not taken over here.
    return keepIfLog(openat(dirfd, name, kOpenFlags | O_CREAT | O_EXCL, 0644), nullptr);
}

int openIn(int dirfd, const char *name, LogOpen how, bool mayFollow)
{
#ifdef O_PATH
    // A handle on the name itself, symlink or not, that reads and changes nothing.
    int handle = openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
        return errno == ENOENT && how == LogOpen::CreateOrAppend ? create(dirfd, name) : -1;
    }
    struct stat st;
    if (fstat(handle, &st) != 0) {
        close(handle);
        return -1;
    }
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        ssize_t n = -1;
        if (mayFollow && st.st_uid == geteuid()) {
            // The link's own text: another link put under the same name later is not read.
            n = readlinkat(handle, "", target, sizeof target - 1);
        }
        close(handle);
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof target - 1)) {
            return -1;
        }
        target[n] = '\0';
        // One link only: the target must itself be the file, not another link.
        return openIn(dirfd, target, how, false);
    }
    close(handle);
    if (!isSingleRegular(st)) {
        return -1;
    }
    // Reopened for writing, and it must still be the file that was checked.
    return keepIfLog(openat(dirfd, name, kOpenFlags), &st);
#else
    // Without O_PATH a symlink cannot be inspected race-free here: the log is never followed.
    (void)mayFollow;
    int fd = openat(dirfd, name, kOpenFlags);
    if (fd < 0) {
        return errno == ENOENT && how == LogOpen::CreateOrAppend ? create(dirfd, name) : -1;
    }
    return keepIfLog(fd, nullptr);
#endif
}

} // namespace

int openLogFile(const char *path, LogOpen how)
{
    if (path == nullptr || path[0] == '\0') {
        return -1;
    }
    const char *slash = strrchr(path, '/');
    if (slash == nullptr) {
        return openIn(AT_FDCWD, path, how, true);
    }
    if (slash[1] == '\0') {
        return -1; // names a directory
    }
    char dir[PATH_MAX];
    size_t dlen = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (dlen >= sizeof dir) {
        return -1;
    }
    memcpy(dir, path, dlen);
    dir[dlen] = '\0';
#ifdef O_PATH
    int dirfd = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    int dirfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    if (dirfd < 0) {
        return -1;
    }
    int fd = openIn(dirfd, slash + 1, how, true);
    close(dirfd);
    return fd;
}
