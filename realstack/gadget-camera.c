/* gadget-camera: a camera of the table of models as a USB HID gadget, for the real-stack test's
 * USB transport. With the kernel's dummy host controller the gadget is plugged into the same
 * machine, so the library reaches it through the USB core, usbhid and hidraw like a camera on a
 * practice's PC.
 *
 *   gadget-camera --model NAME --record FILE [--unplug-after N]
 *                 [--descriptor-input N] [--no-out-endpoint] [--udc NAME]
 *
 * Creates a gadget under /sys/kernel/config/usb_gadget/ (configfs must be mounted there) with
 * the model's vendor and product ids, its manufacturer and product strings and one HID function
 * (protocol 0, subclass 0, report_length the model's input length, the report descriptor of
 * camera-common.h), binds it to the UDC (the first in /sys/class/udc unless --udc names one) and
 * plays the camera model of camera-model.h on /dev/hidgN: an output report is read from it as
 * the camera received it (no report-ID byte), the answers are written to it.
 *
 * --no-out-endpoint: the function has no interrupt OUT endpoint, so the host sends output
 * reports as SET_REPORT requests on the control pipe.
 * --descriptor-input N: the descriptor declares an input report of N bytes instead of the
 * model's length (the reports sent stay as the model has them).
 *
 * FILE gets the lines of camera-common.h ("write <len> <hex bytes>" as received, "answer ...")
 * and "bound <udc> /dev/hidgN", "unplug" (the gadget unbound from its UDC: for the host the
 * camera was pulled out), "answer dropped <len>" (the host took no answer within 2 s),
 * "signal <n>". The gadget is unplugged on SIGTERM, SIGINT or SIGUSR1, or right after the N-th
 * output report is recorded (that report gets no answer); the program then removes it from
 * configfs and ends.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "camera-common.h"

static char gadget[256];
static int hidg = -1;
static int sfd = -1;
static struct camera_model model;
static int bound;

/* Writes `n` bytes to the configfs attribute `gadget`/`name`; gives 0 or -1 with a message. */
static int put_bytes(const char *name, const void *bytes, size_t n)
{
    char path[512];
    snprintf(path, sizeof path, "%s/%s", gadget, name);
    int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        fprintf(stderr, "gadget-camera: %s: %s\n", path, strerror(errno));
        return -1;
    }
    ssize_t w = write(fd, bytes, n);
    int saved = errno;
    close(fd);
    if (w != (ssize_t)n) {
        fprintf(stderr, "gadget-camera: write %s: %s\n", path, w < 0 ? strerror(saved) : "short write");
        return -1;
    }
    return 0;
}

static int put(const char *name, const char *text)
{
    return put_bytes(name, text, strlen(text));
}

static int make_dir(const char *name)
{
    char path[512];
    snprintf(path, sizeof path, "%s%s%s", gadget, name[0] != 0 ? "/" : "", name);
    if (mkdir(path, 0755) != 0) {
        fprintf(stderr, "gadget-camera: mkdir %s: %s\n", path, strerror(errno));
        return -1;
    }
    return 0;
}

static void remove_entry(const char *name, int is_link)
{
    char path[512];
    snprintf(path, sizeof path, "%s%s%s", gadget, name[0] != 0 ? "/" : "", name);
    if ((is_link ? unlink(path) : rmdir(path)) != 0 && errno != ENOENT) {
        fprintf(stderr, "gadget-camera: remove %s: %s\n", path, strerror(errno));
    }
}

static void unplug(void)
{
    if (bound) {
        /* An empty name unbinds the gadget: for the host the device is gone. */
        put("UDC", "\n");
        bound = 0;
        note("unplug");
    }
}

/* Takes the gadget out of configfs again, innermost first, so the next case can make one. */
static void teardown(void)
{
    unplug();
    if (hidg >= 0) {
        close(hidg);
        hidg = -1;
    }
    remove_entry("configs/c.1/hid.usb0", 1);
    remove_entry("configs/c.1/strings/0x409", 0);
    remove_entry("configs/c.1", 0);
    remove_entry("functions/hid.usb0", 0);
    remove_entry("strings/0x409", 0);
    remove_entry("", 0);
}

static int send_input(const unsigned char *bytes, size_t n)
{
    /* The gadget's write waits until the host has taken the previous report; a host that
     * closed its end takes none, so wait a bounded time and stay responsive to an unplug. */
    struct pollfd fds[2] = {{hidg, POLLOUT, 0}, {sfd, POLLIN, 0}};
    int r = poll(fds, 2, 2000);
    if (r <= 0 || (fds[0].revents & POLLOUT) == 0) {
        note("answer dropped %zu", n);
        return -1;
    }
    ssize_t w = write(hidg, bytes, n);
    if (w != (ssize_t)n) {
        note("answer failed %zu: %s", n, w < 0 ? strerror(errno) : "short write");
        return -1;
    }
    return 0;
}

static int first_udc(char *name, size_t room)
{
    DIR *dir = opendir("/sys/class/udc");
    if (dir == NULL) {
        return -1;
    }
    int found = -1;
    struct dirent *e;
    while ((e = readdir(dir)) != NULL) {
        if (e->d_name[0] != '.') {
            snprintf(name, room, "%s", e->d_name);
            found = 0;
            break;
        }
    }
    closedir(dir);
    return found;
}

/* /dev/hidgN of the function: N is the minor number in its "dev" attribute. */
static int open_hidg(char *node, size_t room)
{
    char path[512], text[32] = "";
    snprintf(path, sizeof path, "%s/functions/hid.usb0/dev", gadget);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ssize_t n = read(fd, text, sizeof text - 1);
        text[n > 0 ? n : 0] = 0;
        close(fd);
    }
    const char *colon = strchr(text, ':');
    if (colon == NULL) {
        fprintf(stderr, "gadget-camera: %s: no device number\n", path);
        return -1;
    }
    snprintf(node, room, "/dev/hidg%ld", strtol(colon + 1, NULL, 10));
    for (int i = 0; i < 200; ++i) { /* devtmpfs makes the node shortly after the bind */
        int h = open(node, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (h >= 0) {
            return h;
        }
        struct timespec ts = {0, 10 * 1000000L};
        nanosleep(&ts, NULL);
    }
    fprintf(stderr, "gadget-camera: %s: %s\n", node, strerror(errno));
    return -1;
}

static int usage(void)
{
    camera_usage("gadget-camera", " [--no-out-endpoint] [--udc NAME]");
    return 2;
}

int main(int argc, char **argv)
{
    struct camera_options opt = {NULL, NULL, 0, 0};
    char udc[sizeof ((struct dirent *)0)->d_name] = "";
    int no_out_endpoint = 0;
    for (int i = 1; i < argc; ++i) {
        int common = camera_option(&opt, argc, argv, &i);
        if (common == 1) {
            continue;
        }
        if (common == 0 && strcmp(argv[i], "--no-out-endpoint") == 0) {
            no_out_endpoint = 1;
        } else if (common == 0 && strcmp(argv[i], "--udc") == 0 && i + 1 < argc) {
            snprintf(udc, sizeof udc, "%s", argv[++i]);
        } else {
            return usage();
        }
    }
    int started = camera_start(&model, &opt, send_input);
    if (started != 0) {
        return started == 2 ? usage() : started;
    }
    const struct nembrel_camera_model *record = model.model;
    long descriptor_input = opt.descriptor_input;
    if (udc[0] == 0 && first_udc(udc, sizeof udc) != 0) {
        fprintf(stderr, "gadget-camera: no USB device controller in /sys/class/udc\n");
        return 1;
    }

    sfd = camera_signals();

    snprintf(gadget, sizeof gadget, "/sys/kernel/config/usb_gadget/camera%d", (int)getpid());
    int input_length = (int)camera_input_length(&model);
    unsigned char descriptor[64];
    size_t descriptor_length = camera_descriptor(
        descriptor, sizeof descriptor, (unsigned char)(descriptor_input > 0 ? descriptor_input : input_length),
        (unsigned char)camera_output_length(&model));
    char text[32];
    int ok = sfd >= 0 && make_dir("") == 0;
    if (ok) {
        snprintf(text, sizeof text, "0x%04x", record->vendor);
        ok = put("idVendor", text) == 0;
        snprintf(text, sizeof text, "0x%04x", record->product);
        ok = ok && put("idProduct", text) == 0 && put("bcdDevice", "0x0100") == 0 && put("bcdUSB", "0x0200") == 0 &&
             make_dir("strings/0x409") == 0 && put("strings/0x409/manufacturer", record->title) == 0 &&
             put("strings/0x409/product", "Intraoral camera (gadget)") == 0 &&
             put("strings/0x409/serialnumber", "0001") == 0 && make_dir("functions/hid.usb0") == 0 &&
             put("functions/hid.usb0/protocol", "0") == 0 && put("functions/hid.usb0/subclass", "0") == 0;
        snprintf(text, sizeof text, "%d", input_length);
        ok = ok && put("functions/hid.usb0/report_length", text) == 0 &&
             put_bytes("functions/hid.usb0/report_desc", descriptor, descriptor_length) == 0 &&
             (!no_out_endpoint || put("functions/hid.usb0/no_out_endpoint", "1") == 0) &&
             make_dir("configs/c.1") == 0 && make_dir("configs/c.1/strings/0x409") == 0 &&
             put("configs/c.1/strings/0x409/configuration", "camera") == 0 &&
             put("configs/c.1/MaxPower", "100") == 0;
    }
    if (ok) {
        char target[512], link[512];
        snprintf(target, sizeof target, "%s/functions/hid.usb0", gadget);
        snprintf(link, sizeof link, "%s/configs/c.1/hid.usb0", gadget);
        if (symlink(target, link) != 0) {
            fprintf(stderr, "gadget-camera: symlink %s: %s\n", link, strerror(errno));
            ok = 0;
        }
    }
    if (ok && put("UDC", udc) == 0) {
        bound = 1;
    }
    char node[64] = "";
    if (bound) {
        hidg = open_hidg(node, sizeof node);
    }
    if (hidg < 0) {
        teardown();
        record_close();
        return 1;
    }
    note("bound %s %s%s", udc, node, no_out_endpoint ? " (no OUT endpoint)" : "");

    for (;;) {
        if (camera_wait(hidg, sfd) != CAMERA_WAIT_INPUT) {
            break;
        }
        unsigned char data[4096];
        ssize_t n = read(hidg, data, sizeof data);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            note("read error %d", errno);
            break;
        }
        if (camera_received(data, (size_t)n)) {
            break;
        }
        if (n >= 1) { /* usbhid sends no report-ID byte: the command comes first */
            camera_command(&model, data[0]);
        }
    }
    teardown();
    record_close();
    return 0;
}
