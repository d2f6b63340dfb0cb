/* What the real-stack cameras share around the camera model: see camera-common.h. */
#include "camera-common.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

/* The open record, or NULL before record_open succeeds and after record_close; note writes nothing
   while it is NULL, so notes made before the record opens are lost. */
static FILE *record;

int record_open(const char *path)
{
    /* Appending keeps the lines of earlier runs, and each run adds its own after them. */
    record = fopen(path, "a");
    if (record == NULL) {
        fprintf(stderr, "camera: %s: %s\n", path, strerror(errno));
        return -1;
    }
    return 0;
}

void record_close(void)
{
    if (record != NULL) {
        fclose(record);
        record = NULL;
    }
}

void note(const char *format, ...)
{
    if (record == NULL) {
        return;
    }
    va_list ap;
    va_start(ap, format);
    vfprintf(record, format, ap);
    va_end(ap);
    /* The format carries no newline of its own: each note becomes exactly one line, and the flush
       puts it in the file at once, so a reader sees it even if the camera is killed next. */
    fputc('\n', record);
    fflush(record);
}

/* received counts every report since start. With unplug_after 3, the third report makes
   camera_received give 1. A value of 0 or below never unplugs. */
static long unplug_after, received;

int camera_received(const unsigned char *bytes, size_t n)
{
    /* Room for the report line of up to 4096 bytes: sixteen characters of lead-in and three for
       each byte. */
    char line[16 + 3 * 4096];
    camera_report_line(line, sizeof line, bytes, n);
    note("%s", line);
    ++received;
    return unplug_after > 0 && received >= unplug_after;
}

/* Set by camera_start; send_input calls it unchecked, so the model may only answer after a
   successful start. */
static camera_transport_fn transport_send;

static int send_input(void *context, const unsigned char *bytes, size_t n)
{
    (void)context;
    int sent = transport_send(bytes, n);
    /* Only an answer that went out is recorded, as its length and first byte; a failed send passes
       the transport's value back with no line. */
    if (sent == 0) {
        note("answer %zu %02x", n, bytes[0]);
    }
    return sent;
}

int camera_signals(void)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);
    /* The signals must be blocked before signalfd reads them, or their default action would end
       the process instead of queuing them on the descriptor. */
    sigprocmask(SIG_BLOCK, &signals, NULL);
    return signalfd(-1, &signals, SFD_CLOEXEC);
}

enum camera_wait_result camera_wait(int device, int signals)
{
    for (;;) {
        /* The set is rebuilt on every pass, so each poll starts with cleared revents. */
        struct pollfd fds[2] = {{device, POLLIN, 0}, {signals, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            note("poll error %d", errno);
            return CAMERA_WAIT_END;
        }
        /* A signal is checked first, so a signal that arrives together with input unplugs before
           that input is read. The result is a signal even when its read comes up short. */
        if (fds[1].revents & POLLIN) {
            struct signalfd_siginfo si;
            if (read(signals, &si, sizeof si) == (ssize_t)sizeof si) {
                note("signal %u", si.ssi_signo);
            }
            return CAMERA_WAIT_SIGNAL;
        }
        if (fds[0].revents & POLLIN) {
            return CAMERA_WAIT_INPUT;
        }
        /* Hang-up only ends the wait once no input is readable, so data still queued before a
           hang-up is delivered first. */
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            note("hang-up");
            return CAMERA_WAIT_END;
        }
    }
}

size_t camera_descriptor(unsigned char *out, size_t room, unsigned char input_count, unsigned char output_count)
{
    const unsigned char d[] = {
        0x06,
        kCameraUsagePage & 0xFF,
        kCameraUsagePage >> 8, /* Usage Page (Vendor Defined): global item, 2 data bytes */
        0x09,
        0x01, /* Usage (0x01)                                                  */
        0xA1,
        0x01, /* Collection (Application)                                      */
        0x15,
        0x00, /*   Logical Minimum (0)                                         */
        0x26,
        0xFF,
        0x00, /*   Logical Maximum (255): 2 data bytes, so 255 is not read as -1 */
        0x75,
        0x08, /*   Report Size (8): fields of 8 bits                           */
        0x95,
        input_count, /*  Report Count: the status report's length                    */
        0x09,
        0x01, /*   Usage (0x01)                                                */
        0x81,
        0x02, /*   Input (Data, Variable, Absolute): the status report         */
        0x95,
        output_count, /* Report Count: the longest report the library writes to the model */
        0x09,
        0x02, /*   Usage (0x02)                                                */
        0x91,
        0x02, /*   Output (Data, Variable, Absolute): the command report       */
        0xC0, /* End Collection                                                */
    };
    /* The whole 27-byte descriptor or nothing: with room of 26 or less, nothing is written and 0
       is returned. */
    if (room < sizeof d) {
        return 0;
    }
    memcpy(out, d, sizeof d);
    return sizeof d;
}

int camera_option(struct camera_options *o, int argc, char **argv, int *i)
{
    const char *a = argv[*i];
    /* Whether argv holds a value after this option; with argc 3 and *i at 2 it does not, and an
       option that needs one gives -1. */
    int has_value = *i + 1 < argc;
    if (strcmp(a, "--model") == 0) {
        if (!has_value) {
            return -1;
        }
        o->model_name = argv[++*i];
    } else if (strcmp(a, "--record") == 0) {
        if (!has_value) {
            return -1;
        }
        o->record_path = argv[++*i];
    } else if (strcmp(a, "--unplug-after") == 0) {
        if (!has_value) {
            return -1;
        }
        /* Not range-checked here: text that is no number reads as 0, which never unplugs. */
        o->unplug_after = strtol(argv[++*i], NULL, 10);
    } else if (strcmp(a, "--descriptor-input") == 0) {
        if (!has_value) {
            return -1;
        }
        o->descriptor_input = strtol(argv[++*i], NULL, 10);
        if (o->descriptor_input < 1 || o->descriptor_input > 255) {
            return -1;
        }
    } else {
        return 0;
    }
    return 1;
}

int camera_start(struct camera_model *m, const struct camera_options *o, camera_transport_fn transport)
{
    /* A usage error returns before anything is set. The record opens last, so a return of 1 leaves
       the model and transport already in place. */
    if (o->model_name == NULL || o->record_path == NULL) {
        return 2;
    }
    m->model = nembrel_camera_model_at(nembrel_camera_model_named(o->model_name));
    if (m->model == NULL) {
        return 2;
    }
    transport_send = transport;
    unplug_after = o->unplug_after;
    m->send = send_input;
    return record_open(o->record_path) != 0 ? 1 : 0;
}

void camera_usage(const char *program, const char *more)
{
    fprintf(stderr, "usage: %s --model ", program);
    /* The names are joined by "|", with none before the first. */
    for (int i = 0; i < NEMBREL_CAMERA_MODEL_COUNT; ++i) {
        fprintf(stderr, "%s%s", i > 0 ? "|" : "", nembrel_camera_models[i].name);
    }
    fprintf(stderr, " --record FILE [--unplug-after N] [--descriptor-input N]%s\n", more);
}
