/* The camera model that both real-stack cameras play (virtual-camera on /dev/uhid and
 * gadget-camera on a USB HID gadget), and the record file they both keep.
 *
 * The model is the simulated camera's (simulated-camera/SimCamera.h):
 *   state s starts at 0x00 (powered off). For command byte c:
 *     0x01        power on: s |= 0x01; answered with two reports, the old state then the new.
 *     0x13        extended mode: s |= 0x13.
 *     0x00, 0x02  power off: s = 0x00.
 *     0x04        freeze: s |= 0x08.          0x08  unfreeze: s &= ~0x08.
 *     0x40        save: s unchanged; the Somia model first sends a 7-byte notice 0xA5 ...
 *     other       a state word: s = (c & 0x1E) | (s & 0x01).
 *   A powered-off camera answers nothing but power on and extended mode. Every answer is one
 *   status report of the model's input length (64 bytes Panasonic, 16 Somia), s then zeros.
 *
 * The record gets one line per event, flushed at once ("write <len> <hex bytes>" for a report
 * as the camera received it, "answer <len> <first byte>" for one it sent, and the transport's
 * own events), so the driver can read it after the camera is gone.
 */
#ifndef REALSTACK_CAMERA_MODEL_H
#define REALSTACK_CAMERA_MODEL_H

#include <stddef.h>

#include "CameraIds.h"

enum {
    PANASONIC_INPUT_LENGTH = 64,
    SOMIA_INPUT_LENGTH = 16,
    SOMIA_NOTICE_LENGTH = 7,
    /* The longest report the library writes is 16 bytes with the report-ID byte in front. */
    OUTPUT_LENGTH = 15,
    PANASONIC_VENDOR = NEMBREL_PANASONIC_VENDOR,
    PANASONIC_PRODUCT = NEMBREL_PANASONIC_PRODUCT,
    SOMIA_VENDOR = NEMBREL_SOMIA_VENDOR,
    SOMIA_PRODUCT = NEMBREL_SOMIA_PRODUCT,
};

/* Sends one input report; gives 0 when it went out. */
typedef int (*camera_send_fn)(const unsigned char *bytes, size_t n);

struct camera_model {
    int somia;
    unsigned char state;
    camera_send_fn send;
};

/* The options both cameras take: --model panasonic|somia, --record FILE, --unplug-after N and
 * --descriptor-input N (1 to 255). */
struct camera_options {
    const char *model_name;
    const char *record_path;
    long unplug_after;
    long descriptor_input;
};

/* Reads the option at argv[*i] (and its value, moving *i past it): 1 when it was one of the
 * common options, 0 when it is not, -1 when its value is missing or out of range. */
int camera_option(struct camera_options *o, int argc, char **argv, int *i);

/* Sets up the model named in the options with its sender and opens the record: 0; 2 for a usage
 * error (no or unknown model, no record); 1 when the record cannot be opened. */
int camera_start(struct camera_model *m, const struct camera_options *o, camera_send_fn send);

/* Opens the record file (appending); gives 0 or -1 with a message on stderr. */
int record_open(const char *path);
void record_close(void);
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* "write <len> <hex bytes>": a report as the camera received it. */
void note_report(const unsigned char *bytes, size_t n);

/* Handles one command: bytes[0] is the command byte (a report without its report ID). */
void camera_command(struct camera_model *m, const unsigned char *bytes, size_t n);

/* The vendor-defined report descriptor: one application collection (usage page 0xFF00) with an
 * unnumbered input report of input_count bytes (the status report) and an unnumbered output
 * report of OUTPUT_LENGTH bytes (the command report). Writes it to out (room for `room`
 * bytes); gives its length, or 0 when it does not fit. */
size_t camera_descriptor(unsigned char *out, size_t room, unsigned char input_count);

#endif
