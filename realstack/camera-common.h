/* What the two real-stack cameras (virtual-camera on /dev/uhid and gadget-camera on a USB HID
 * gadget) share around the camera model of camera-model.h, which they play as it is: their
 * options, the start of the model and the record file they keep.
 *
 * The record gets one line per event, flushed at once ("write <len> <hex bytes>" for a report
 * as the camera received it, "answer <len> <first byte>" for one it sent, and the transport's
 * own events), so the driver can read it after the camera is gone.
 */
#ifndef REALSTACK_CAMERA_COMMON_H
#define REALSTACK_CAMERA_COMMON_H

#include <stddef.h>

#include "camera-model.h"

/* The transport's way of sending one input report; gives 0 when it went out. */
typedef int (*camera_transport_fn)(const unsigned char *bytes, size_t n);

/* The options both cameras take: --model NAME (a model of the table of models), --record FILE,
 * --unplug-after N and --descriptor-input N (1 to 255). */
struct camera_options {
    const char *model_name;
    const char *record_path;
    long unplug_after;
    long descriptor_input;
};

/* The usage line's "--model a|b" for the table's models. */
void camera_usage(const char *program, const char *more);

/* Reads the option at argv[*i] (and its value, moving *i past it): 1 when it was one of the
 * common options, 0 when it is not, -1 when its value is missing or out of range. */
int camera_option(struct camera_options *o, int argc, char **argv, int *i);

/* Sets up the model named in the options, answering through the transport (each answer that
 * went out is recorded), and opens the record: 0; 2 for a usage error (no or unknown model, no
 * record); 1 when the record cannot be opened. */
int camera_start(struct camera_model *m, const struct camera_options *o, camera_transport_fn transport);

/* Opens the record file (appending); gives 0 or -1 with a message on stderr. */
int record_open(const char *path);
void record_close(void);
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* Records a report as the camera received it ("write <len> <hex bytes>"); gives 1 when it is
 * the one the camera is unplugged at (--unplug-after), which then gets no answer. */
int camera_received(const unsigned char *bytes, size_t n);

/* Blocks SIGTERM, SIGINT and SIGUSR1, the signals that unplug the camera, and gives a descriptor
 * that reads them; -1 when there is none. */
int camera_signals(void);

enum camera_wait_result { CAMERA_WAIT_END = -1, CAMERA_WAIT_SIGNAL = 0, CAMERA_WAIT_INPUT = 1 };
/* Waits until the transport's descriptor has something to read (CAMERA_WAIT_INPUT) or a signal
 * came (CAMERA_WAIT_SIGNAL, recorded as "signal <n>"); CAMERA_WAIT_END when the descriptor hung
 * up or the wait failed (recorded as "hang-up" or "poll error <errno>"). */
enum camera_wait_result camera_wait(int device, int signals);

/* The vendor-defined report descriptor: one application collection (usage page 0xFF00) with an
 * unnumbered input report of input_count bytes (the status report) and an unnumbered output
 * report of output_count bytes (the command report). Writes it to out (room for `room`
 * bytes); gives its length, or 0 when it does not fit. */
size_t camera_descriptor(unsigned char *out, size_t room, unsigned char input_count, unsigned char output_count);

#endif
