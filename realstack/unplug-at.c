/* librealstack-unplug-at: preloaded into nembrel-camera doctor by realstack-driver's doctor
 * cases, it has the camera pulled out in the middle of a check. At the first opening of a file
 * named REALSTACK_UNPLUG_AT it asks the driver for the unplug (a byte on the descriptor
 * REALSTACK_UNPLUG_ASK), waits for the driver's answer (REALSTACK_UNPLUG_DONE), then opens the
 * file as it was asked to: the device's folder is gone by then. */
#undef _FORTIFY_SOURCE /* its inline openat would stand in the way of this one */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int fromEnv(const char *name)
{
    const char *v = getenv(name);
    return v != NULL && *v != '\0' ? atoi(v) : -1;
}

int openat(int dirfd, const char *name, int flags, ...)
{
    static int fired;
    static int (*real)(int, const char *, int, ...);
    int mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, int);
        va_end(ap);
    }
    const char *at = getenv("REALSTACK_UNPLUG_AT");
    const char *base = strrchr(name, '/');
    base = base != NULL ? base + 1 : name;
    if (!fired && at != NULL && *at != '\0' && strcmp(base, at) == 0) {
        fired = 1;
        int ask = fromEnv("REALSTACK_UNPLUG_ASK");
        int done = fromEnv("REALSTACK_UNPLUG_DONE");
        char c = 'u';
        if (ask >= 0 && done >= 0 && write(ask, &c, 1) == 1) {
            while (read(done, &c, 1) < 0 && errno == EINTR) {
            }
        }
    }
    if (real == NULL) {
        void *next = dlsym(RTLD_NEXT, "openat");
        memcpy(&real, &next, sizeof real); /* a function's address, as dlsym gives it */
    }
    return real(dirfd, name, flags, mode);
}
