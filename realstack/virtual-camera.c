/* virtual-camera: a camera of the table of models as a virtual HID device on /dev/uhid.
 *
 *   virtual-camera --model NAME --record FILE [--unplug-after N] [--descriptor-input N]
 *
 * Creates a HID device with the model's identity and the vendor-defined report descriptor of
 * camera-common.h, then answers the output reports that reach it (hidraw write -> UHID_OUTPUT)
 * with status input reports (UHID_INPUT2), by the camera model of camera-model.h.
 *
 * uhid hands over an output report as hidraw got it, report-ID byte 0x00 first; a USB camera
 * receives only the bytes behind it, so byte 0 is skipped before the command byte is read.
 *
 * FILE gets one line per event, flushed at once: "start", "open", "close", "stop",
 * "write <len> <hex bytes>" (the report as uhid handed it over, byte 0 included, in the format
 * of the simulated camera's SIMCAM_RECORD), "answer <len> <first byte>", "destroy".
 * gadget-camera plays the same model on the USB path.
 * The device destroys itself (UHID_DESTROY: the camera is unplugged) on SIGTERM, SIGINT or
 * SIGUSR1, or right after recording the N-th output report (that report gets no answer).
 * The process ends when the device is destroyed or /dev/uhid hangs up.
 *
 * --descriptor-input N declares an input report of N bytes in the report descriptor instead of
 * the model's length (the reports sent stay as the model has them). The kernel drops an input
 * report shorter than the declared one ("Event data for report 0 was too short"), so the Somia
 * model's 7-byte notice reaches hidraw only when N is 7 or less.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/uhid.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "camera-common.h"

#ifndef BUS_USB
#define BUS_USB 0x03
#endif

static int uhid = -1;
static struct camera_model model;

static int send_event(const struct uhid_event *ev)
{
    ssize_t n = write(uhid, ev, sizeof *ev);
    if (n != (ssize_t)sizeof *ev) {
        fprintf(stderr, "virtual-camera: uhid write (event %u): %s\n", ev->type,
                n < 0 ? strerror(errno) : "short write");
        return -1;
    }
    return 0;
}

static int send_input(const unsigned char *bytes, size_t n)
{
    struct uhid_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = UHID_INPUT2;
    ev.u.input2.size = (unsigned short)n;
    memcpy(ev.u.input2.data, bytes, n);
    return send_event(&ev);
}

static void destroy(void)
{
    struct uhid_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = UHID_DESTROY;
    send_event(&ev);
    note("destroy");
}

static int usage(void)
{
    camera_usage("virtual-camera", "");
    return 2;
}

int main(int argc, char **argv)
{
    struct camera_options opt = {NULL, NULL, 0, 0};
    for (int i = 1; i < argc; ++i) {
        if (camera_option(&opt, argc, argv, &i) != 1) {
            return usage();
        }
    }
    int started = camera_start(&model, &opt, send_input);
    if (started != 0) {
        return started == 2 ? usage() : started;
    }
    const struct nembrel_camera_model *record = model.model;
    long descriptor_input = opt.descriptor_input;

    int sfd = camera_signals();

    uhid = open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (uhid < 0 || sfd < 0) {
        fprintf(stderr, "virtual-camera: /dev/uhid: %s\n", strerror(errno));
        return 1;
    }

    struct uhid_event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = UHID_CREATE2;
    snprintf((char *)ev.u.create2.name, sizeof ev.u.create2.name, "%s intraoral camera (virtual)", record->title);
    snprintf((char *)ev.u.create2.phys, sizeof ev.u.create2.phys, "virtual-camera/%d", (int)getpid());
    ev.u.create2.bus = BUS_USB;
    ev.u.create2.vendor = record->vendor;
    ev.u.create2.product = record->product;
    ev.u.create2.version = 0x0100;
    unsigned char input_count = descriptor_input > 0 ? (unsigned char)descriptor_input
                                : (unsigned char)camera_input_length(&model);
    ev.u.create2.rd_size = (unsigned short)camera_descriptor(ev.u.create2.rd_data, sizeof ev.u.create2.rd_data,
                                                             input_count, (unsigned char)camera_output_length(&model));
    if (send_event(&ev) != 0) {
        return 1;
    }

    for (;;) {
        enum camera_wait_result waited = camera_wait(uhid, sfd);
        if (waited == CAMERA_WAIT_SIGNAL) {
            destroy();
        }
        if (waited != CAMERA_WAIT_INPUT) {
            break;
        }
        memset(&ev, 0, sizeof ev);
        ssize_t n = read(uhid, &ev, sizeof ev);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            note("read error %d", errno);
            break;
        }
        if (n == 0) {
            note("hang-up");
            break;
        }
        switch (ev.type) {
        case UHID_START:
            note("start");
            break;
        case UHID_STOP:
            note("stop");
            break;
        case UHID_OPEN:
            note("open");
            break;
        case UHID_CLOSE:
            note("close");
            break;
        case UHID_OUTPUT: {
            size_t len = ev.u.output.size;
            if (len > UHID_DATA_MAX) {
                len = UHID_DATA_MAX;
            }
            int unplug = camera_received(ev.u.output.data, len);
            if (ev.u.output.rtype != UHID_OUTPUT_REPORT) {
                note("rtype %u", ev.u.output.rtype);
            }
            if (unplug) {
                destroy();
                goto done;
            }
            /* byte 0 is the report ID that hidraw took in front; a USB camera never sees it */
            if (len >= 2) {
                camera_command(&model, ev.u.output.data[1]);
            }
            break;
        }
        case UHID_GET_REPORT: {
            note("get_report %u", ev.u.get_report.rnum);
            struct uhid_event reply;
            memset(&reply, 0, sizeof reply);
            reply.type = UHID_GET_REPORT_REPLY;
            reply.u.get_report_reply.id = ev.u.get_report.id;
            reply.u.get_report_reply.err = EIO;
            send_event(&reply);
            break;
        }
        case UHID_SET_REPORT: {
            note("set_report %u %u", ev.u.set_report.rnum, ev.u.set_report.size);
            struct uhid_event reply;
            memset(&reply, 0, sizeof reply);
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = ev.u.set_report.id;
            reply.u.set_report_reply.err = EIO;
            send_event(&reply);
            break;
        }
        default:
            note("event %u", ev.type);
            break;
        }
    }
done:
    close(uhid);
    record_close();
    return 0;
}
