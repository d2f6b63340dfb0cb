/* librealstack-unplug-at: preloaded into nembrel-camera doctor by realstack-driver's doctor
 * cases, it has the camera pulled out in the middle of a check. REALSTACK_UNPLUG_AT names a call
 * and a file, "openat:idProduct" or "lgetxattr:hidraw0": at the first such call on a file of that
 * name it asks the driver for the unplug (a byte on the descriptor REALSTACK_UNPLUG_ASK), waits
 * for the driver's answer (REALSTACK_UNPLUG_DONE), then makes the call as it was asked to: the
 * device's files are gone by then. */
#undef _FORTIFY_SOURCE /* its inline openat would stand in the way of this one */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/xattr.h>
#include <unistd.h>

static int fromEnv(const char *name)
{
    const char *v = getenv(name);
    return v != NULL && *v != '\0' ? atoi(v) : -1;
}

static void unplugAt(const char *call, const char *path)
{
    static int fired;
    const char *at = getenv("REALSTACK_UNPLUG_AT");
    size_t len = strlen(call);
    const char *base = strrchr(path, '/');
    base = base != NULL ? base + 1 : path;
    if (fired || at == NULL || strncmp(at, call, len) != 0 || at[len] != ':' || strcmp(at + len + 1, base) != 0) {
        return;
    }
    fired = 1;
    int ask = fromEnv("REALSTACK_UNPLUG_ASK");
    int done = fromEnv("REALSTACK_UNPLUG_DONE");
    char c = 'u';
    if (ask >= 0 && done >= 0 && write(ask, &c, 1) == 1) {
        while (read(done, &c, 1) < 0 && errno == EINTR) {
        }
    }
}

/* The next definition of a function, as dlsym gives its address. */
static void *next(const char *name)
{
    return dlsym(RTLD_NEXT, name);
}

int openat(int dirfd, const char *name, int flags, ...)
{
    static int (*real)(int, const char *, int, ...);
    int mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, int);
        va_end(ap);
    }
    unplugAt("openat", name);
    if (real == NULL) {
        void *f = next("openat");
        memcpy(&real, &f, sizeof real);
    }
    return real(dirfd, name, flags, mode);
}

ssize_t lgetxattr(const char *path, const char *name, void *value, size_t size)
{
    static ssize_t (*real)(const char *, const char *, void *, size_t);
    unplugAt("lgetxattr", path);
    if (real == NULL) {
        void *f = next("lgetxattr");
        memcpy(&real, &f, sizeof real);
    }
    return real(path, name, value, size);
}
