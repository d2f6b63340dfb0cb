/* Two floors of a version lookup, each only system calls, with nothing parsed:
 *   syscall_floor         the naive way: open, fstat, `reads` preads of `bytes` in all, close;
 *   syscall_floor_lookup  the calls the lookup itself makes (fileversion/FileVersionQueryPE.cpp):
 *                         where it reopens through /proc, the path opened with O_PATH and
 *                         checked, reopened for reading through /proc/self/fd, the handle
 *                         closed and the file checked again; elsewhere stat, open, fstat;
 *                         then the same preads and close.
 * What the lookup costs above the second is its own work: parsing and checking. */
#define _GNU_SOURCE /* O_PATH, which the C++ compiler declares by default and a C compiler does not */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform.h"
#include "syscall_floor.h"

static int read_and_close(int fd, unsigned reads, unsigned long long bytes)
{
    unsigned char buf[4096];
    unsigned long long each = reads > 0 ? bytes / reads : 0;
    int ok = 1;
    if (each > sizeof buf) {
        each = sizeof buf;
    }
    for (unsigned i = 0; ok && i < reads; ++i) {
        ok = pread(fd, buf, (size_t)each, (off_t)(i * each)) >= 0;
    }
    close(fd);
    return ok ? 0 : -1;
}

int syscall_floor(const char *path, unsigned reads, unsigned long long bytes)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return read_and_close(fd, reads, bytes);
}

int syscall_floor_lookup(const char *path, unsigned reads, unsigned long long bytes)
{
    const int flags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    struct stat looked, opened;
    int fd;
#if NEMBREL_HAVE_O_PATH && NEMBREL_HAVE_PROC_SELF_FD
    int pathFd = open(path, O_PATH | O_CLOEXEC);
    if (pathFd < 0) {
        return -1;
    }
    if (fstat(pathFd, &looked) != 0 || !S_ISREG(looked.st_mode)) {
        close(pathFd);
        return -1;
    }
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", pathFd);
    fd = open(self, flags);
    close(pathFd);
#else
    if (stat(path, &looked) != 0 || !S_ISREG(looked.st_mode)) {
        return -1;
    }
    fd = open(path, flags);
#endif
    if (fd < 0) {
        return -1;
    }
    if (fstat(fd, &opened) != 0 || opened.st_ino != looked.st_ino) {
        close(fd);
        return -1;
    }
    return read_and_close(fd, reads, bytes);
}
