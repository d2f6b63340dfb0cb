/* Calls a hidapi library the way the camera library does, where hidapi 0.13.1 itself crashes:
 *
 *   enumerate_probe LIBRARY PREFIX CASE
 *
 * LIBRARY is loaded by path in a scope of its own (as the JVM loads a JNI library's
 * dependencies) and its functions are looked up as PREFIX + the hidapi name ("" for the system's
 * hidapi, "nembrel_" for ours). The device list comes from fake_udev.c, linked into this program.
 * Cases:
 *   gone         hid_enumerate(0, 0) over a device whose uevent can no longer be read: it is
 *                left out of the list (0.13.1: strlen(NULL), SIGSEGV)
 *   long-uevent  hid_enumerate(vendor, product) over a device whose uevent file is 4000 bytes:
 *                read within its buffer (0.13.1 writes one byte past it: an AddressSanitizer
 *                build shows that)
 *   uevent-1023, uevent-1024  hid_enumerate(vendor, product) over a device whose uevent is
 *                exactly 1023 (1024) bytes and ends in its HID_ID line: the first is listed; of
 *                the second hidapi's buffer keeps room for the NUL, so the last digit of the
 *                product id is not read and the device is not listed (0.13.1 reads it, listing
 *                the device, and writes the NUL one byte past its buffer)
 *   wide-usage   hid_enumerate(0, 0) over a device whose report descriptor gives a Usage Page
 *                and a Usage of four bytes with the top bit set: listed with both, each byte in
 *                its place (0.13.1 overflows a signed int: an UndefinedBehaviorSanitizer build
 *                stops there)
 *   repeated-keys  hid_enumerate(0, 0) over a device whose uevent repeats HID_NAME and HID_UNIQ,
 *                as a USB device whose name holds line feeds makes it: listed with the last
 *                ones, and 200 listings more leave the heap as it was (0.13.1 leaks the earlier
 *                copies: the heap grows, and a LeakSanitizer build reports them)
 *   not-hidraw   hid_open_path("/dev/null"), a node that opens but is no hidraw device, as one
 *                whose device went away between the open and the first ioctl: no handle, and
 *                hid_error(NULL) says why, naming the node and the system's reason (0.13.1
 *                writes the error into the freed handle)
 * Exit code 0 when the library behaved, 1 when it gave a wrong result; a crash is a signal. */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

#include "NembrelHidapi.h"

static void *need(void *lib, const char *prefix, const char *name)
{
    char symbol[128];
    snprintf(symbol, sizeof symbol, "%s%s", prefix, name);
    void *f = dlsym(lib, symbol);
    if (f == NULL) {
        fprintf(stderr, "enumerate_probe: %s not found\n", symbol);
        exit(2);
    }
    return f;
}

static int count(struct hid_device_info *list)
{
    int n = 0;
    for (; list != NULL; list = list->next) {
        ++n;
    }
    return n;
}

/* A fresh sysfs folder of one device, its file FILE open for writing; null on failure. */
static FILE *deviceFile(char *dir, size_t size, const char *file)
{
    snprintf(dir, size, "%s/fake-sysfs-XXXXXX", getenv("TMPDIR") != NULL ? getenv("TMPDIR") : "/tmp");
    if (mkdtemp(dir) == NULL) {
        return NULL;
    }
    char path[4200];
    snprintf(path, sizeof path, "%s/device", dir);
    if (mkdir(path, 0700) != 0) {
        return NULL;
    }
    snprintf(path, sizeof path, "%s/device/%s", dir, file);
    return fopen(path, "wb");
}

/* A sysfs folder of one device whose uevent is longer than hidapi's buffer. */
static int longUevent(char *dir, size_t size)
{
    FILE *f = deviceFile(dir, size, "uevent");
    if (f == NULL) {
        return -1;
    }
    fprintf(f, "HID_ID=0003:000004DA:0000091A\nHID_NAME=");
    for (int i = 0; i < 4000; ++i) {
        fputc('x', f);
    }
    fputc('\n', f);
    return fclose(f) == 0 ? 0 : -1;
}

/* A sysfs folder of one device whose uevent is exactly `size` bytes, its HID_ID line last and
 * without a line end: a name of x's fills it up. */
static int exactUevent(char *dir, size_t room, long size)
{
    static const char id[] = "\nHID_ID=0003:000004DA:0000091A";
    const long name = size - (long)strlen("HID_NAME=") - (long)(sizeof id - 1);
    FILE *f = deviceFile(dir, room, "uevent");
    if (f == NULL || name < 0) {
        return -1;
    }
    fputs("HID_NAME=", f);
    for (long i = 0; i < name; ++i) {
        fputc('x', f);
    }
    fputs(id, f);
    long written = ftell(f);
    return fclose(f) == 0 && written == size ? 0 : -1;
}

/* A sysfs folder of one device with the given report descriptor. */
static int reportDescriptor(char *dir, size_t size, const unsigned char *bytes, size_t n)
{
    FILE *f = deviceFile(dir, size, "report_descriptor");
    if (f == NULL) {
        return -1;
    }
    size_t w = fwrite(bytes, 1, n, f);
    return fclose(f) == 0 && w == n ? 0 : -1;
}

static void removeFolder(const char *dir, const char *file)
{
    char path[4200];
    snprintf(path, sizeof path, "%s/device/%s", dir, file);
    unlink(path);
    snprintf(path, sizeof path, "%s/device", dir);
    rmdir(path);
    rmdir(dir);
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: enumerate_probe LIBRARY PREFIX "
                        "gone|long-uevent|uevent-1023|uevent-1024|wide-usage|repeated-keys|not-hidraw\n");
        return 2;
    }
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "enumerate_probe: %s\n", dlerror());
        return 2;
    }
    const char *prefix = argv[2];
    struct hid_device_info *(*enumerate)(unsigned short, unsigned short);
    void (*freeList)(struct hid_device_info *);
    hid_device *(*openPath)(const char *);
    const wchar_t *(*error)(hid_device *);
    /* POSIX's way to take a function from dlsym's object pointer. */
    *(void **)&enumerate = need(lib, prefix, "hid_enumerate");
    *(void **)&freeList = need(lib, prefix, "hid_free_enumeration");
    *(void **)&openPath = need(lib, prefix, "hid_open_path");
    *(void **)&error = need(lib, prefix, "hid_error");

    const char *which = argv[3];
    if (strcmp(which, "gone") == 0 || strcmp(which, "long-uevent") == 0) {
        char dir[4096];
        int gone = strcmp(which, "gone") == 0;
        if (!gone && (longUevent(dir, sizeof dir) != 0 || setenv("FAKE_UDEV_SYSPATH", dir, 1) != 0)) {
            perror("enumerate_probe: the fake sysfs folder");
            return 2;
        }
        struct hid_device_info *list = gone ? enumerate(0, 0) : enumerate(0x04da, 0x091a);
        int n = count(list);
        freeList(list);
        if (!gone) {
            char path[4200];
            snprintf(path, sizeof path, "%s/device/uevent", dir);
            unlink(path);
            snprintf(path, sizeof path, "%s/device", dir);
            rmdir(path);
            rmdir(dir);
        }
        printf("%s: %d devices listed\n", which, n);
        return n == 0 ? 0 : 1;
    }
    if (strcmp(which, "uevent-1023") == 0 || strcmp(which, "uevent-1024") == 0) {
        const long size = strcmp(which, "uevent-1023") == 0 ? 1023 : 1024;
        char dir[4096];
        if (exactUevent(dir, sizeof dir, size) != 0 || setenv("FAKE_UDEV_SYSPATH", dir, 1) != 0 ||
            setenv("FAKE_UDEV_UEVENT", "HID_ID=0003:000004DA:0000091A\nHID_NAME=cam\nHID_UNIQ=1\n", 1) != 0) {
            perror("enumerate_probe: the fake sysfs folder");
            return 2;
        }
        struct hid_device_info *list = enumerate(0x04da, 0x091a);
        int n = count(list);
        freeList(list);
        removeFolder(dir, "uevent");
        printf("%s: %d devices listed\n", which, n);
        return n == (size == 1023 ? 1 : 0) ? 0 : 1;
    }
    if (strcmp(which, "wide-usage") == 0) {
        /* Usage Page 0xFF12AB01, Usage 0x80345602 (every byte of each its own), Collection
         * (Application), End Collection */
        static const unsigned char descriptor[] = {0x07, 0x01, 0xAB, 0x12, 0xFF, 0x0B, 0x02,
                                                   0x56, 0x34, 0x80, 0xA1, 0x01, 0xC0};
        char dir[4096];
        if (reportDescriptor(dir, sizeof dir, descriptor, sizeof descriptor) != 0 ||
            setenv("FAKE_UDEV_SYSPATH", dir, 1) != 0 ||
            setenv("FAKE_UDEV_UEVENT", "HID_ID=0003:000004DA:0000091A\nHID_NAME=cam\nHID_UNIQ=1\n", 1) != 0) {
            perror("enumerate_probe: the fake sysfs folder");
            return 2;
        }
        struct hid_device_info *list = enumerate(0, 0);
        int n = count(list);
        int page = list != NULL ? list->usage_page : -1;
        int usage = list != NULL ? list->usage : -1;
        freeList(list);
        removeFolder(dir, "report_descriptor");
        printf("wide-usage: %d devices listed, usage page 0x%x, usage 0x%x\n", n, page, usage);
        /* hidapi keeps the low 16 bits of each */
        return n == 1 && page == 0xAB01 && usage == 0x5602 ? 0 : 1;
    }
    if (strcmp(which, "repeated-keys") == 0) {
        if (setenv("FAKE_UDEV_UEVENT",
                   "HID_ID=0003:000004DA:0000091A\nHID_NAME=cam\nHID_UNIQ=1\nHID_NAME=x\nHID_UNIQ=2\n", 1) != 0) {
            perror("enumerate_probe: FAKE_UDEV_UEVENT");
            return 2;
        }
        struct hid_device_info *list = enumerate(0, 0);
        int n = count(list);
        int last = list != NULL && list->serial_number != NULL && wcscmp(list->serial_number, L"2") == 0 &&
                   list->product_string != NULL && wcscmp(list->product_string, L"x") == 0;
        freeList(list);
        /* The same listing again and again: the heap in use must not grow with it (the earlier
         * copies of the keys, if leaked, would add two blocks a listing). Seen here without a
         * leak checker; a sanitizer's allocator reports no figures, and its own check stands. */
        size_t before = 0;
        for (int i = 0; i < 400; ++i) {
            if (i == 200) {
                before = mallinfo2().uordblks; /* after the first listings' one-time allocations */
            }
            freeList(enumerate(0, 0));
        }
        size_t grown = mallinfo2().uordblks - before;
        printf("repeated-keys: %d devices listed, %s; the heap grew by %zu bytes over 200 listings\n", n,
               last ? "with the last name and serial number" : "not as the last keys say", grown);
        return n == 1 && last && grown < 1024 ? 0 : 1;
    }
    if (strcmp(which, "not-hidraw") == 0) {
        hid_device *d = openPath("/dev/null");
        const wchar_t *e = error(NULL);
        printf("not-hidraw: %s; hid_error(NULL): %ls\n", d == NULL ? "no handle" : "a handle",
               e != NULL ? e : L"(null)");
        /* The system's reason for that ioctl on /dev/null, asked the same way: ENOTTY from the
         * kernel, ENOSYS under qemu-user, which does not translate it. */
        int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        int size = 0;
        const char *why = null_fd >= 0 && ioctl(null_fd, HIDIOCGRDESCSIZE, &size) < 0 ? strerror(errno) : "";
        wchar_t reason[256];
        swprintf(reason, sizeof reason / sizeof reason[0], L"%s", why);
        if (null_fd >= 0) {
            close(null_fd);
        }
        return d == NULL && e != NULL && wcsstr(e, L"not a HIDRAW device") != NULL &&
                       wcsstr(e, L"'/dev/null'") != NULL && reason[0] != L'\0' && wcsstr(e, reason) != NULL
                   ? 0
                   : 1;
    }
    fprintf(stderr, "enumerate_probe: unknown case %s\n", which);
    return 2;
}
