// The version query where there is no Windows version API: our own PE reader over the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "FileVersionQuery.h"
#include "PeVersionReader.h"
#include "ProcReopen.h"

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace {

bool sameRegularFile(const struct stat &a, const struct stat &b)
{
    return S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why a path could not be looked up or opened, from the system's error.
VersionProblem cannotLookUp(int err)
{
    return err == ENOENT || err == ENOTDIR ? VersionProblem::Missing : VersionProblem::CannotOpen;
}

// The one way this library opens a path the host gave it: a descriptor for reading, or -1 when
// the path is no regular file. Opening for reading is not harmless on everything else: it
// completes the open of a process waiting to write to a FIFO (which then dies of SIGPIPE once
// we close), and a terminal opened by a session leader becomes its controlling terminal. So the
// path is first only looked up and checked, and only a regular file is opened for reading.
// O_NOCTTY and O_NONBLOCK on every open keep a terminal or a FIFO that turns up anyway from
// taking us over or blocking us. The file opened is checked once more: it must be the regular
// file that was looked up; `opened` is what that check found, and `why` why there is no file.
int openRegularFile(const char *path, struct stat *opened, VersionProblem *why)
{
    const int flags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    struct stat looked = {};
    int fd = -1;
#if PELLIMOR_REOPENS_THROUGH_PROC
    // The path is looked up once, as a handle that opens nothing for reading (O_PATH); what is
    // opened for reading is the file behind that handle, not whatever the path names by now.
    const int pathFd = ::open(path, O_PATH | O_CLOEXEC);
    if (pathFd < 0) {
        *why = cannotLookUp(errno);
        return -1;
    }
    if (::fstat(pathFd, &looked) != 0 || !S_ISREG(looked.st_mode)) {
        ::close(pathFd);
        *why = VersionProblem::NotRegularFile;
        return -1;
    }
    char self[64];
    std::snprintf(self, sizeof self, "%s/%d", kProcSelfFd, pathFd);
    fd = ::open(self, flags);
    const int err = errno;
    ::close(pathFd);
    if (fd < 0) {
        // No /proc: rather no version than an open of a path we cannot pin down.
        *why = lookupLacksProc() ? VersionProblem::NoProc : cannotLookUp(err);
        return -1;
    }
#else
    // Without a handle to reopen, the path is looked up twice: checked, then opened. Between the
    // two another user who can write a folder on the way may put something else there; then the
    // open may complete a waiting FIFO writer's open, or open (never read) a device, but never
    // blocks (O_NONBLOCK) or takes a terminal (O_NOCTTY), and the check below refuses what was
    // opened. Links are followed, as in the lookup above.
    if (::stat(path, &looked) != 0) {
        *why = cannotLookUp(errno);
        return -1;
    }
    if (!S_ISREG(looked.st_mode)) {
        *why = VersionProblem::NotRegularFile;
        return -1;
    }
    fd = ::open(path, flags);
    if (fd < 0) {
        *why = cannotLookUp(errno);
        return -1;
    }
#endif
    if (::fstat(fd, opened) != 0 || !sameRegularFile(looked, *opened)) {
        ::close(fd);
        *why = VersionProblem::Replaced;
        return -1;
    }
    return fd;
}

} // namespace

bool queryFileVersion(const char *path, std::uint32_t *fileVersionMS, std::uint32_t *fileVersionLS, VersionProblem *why)
{
    VersionProblem problem = VersionProblem::NoPath;
    if (path != nullptr && path[0] != '\0') {
        struct stat info = {};
        const int fd = openRegularFile(path, &info, &problem);
        if (fd >= 0) {
            // An empty file is too short for a DOS header: not read at all.
            problem = VersionProblem::NotPeFile;
            if (info.st_size > 0) {
                ByteReader reader = ByteReader::overFile(fd, static_cast<std::uint64_t>(info.st_size));
                readPeFileVersion(reader, fileVersionMS, fileVersionLS, &problem);
            }
            ::close(fd);
        }
    }
    if (why != nullptr) {
        *why = problem;
    }
    return problem == VersionProblem::None;
}
