/* The camera model: the Panasonic and the Somia camera as the library sees them over HID. The
 * simulated camera (libsimcamera.so) and the two real-stack cameras (virtual-camera on
 * /dev/uhid, gadget-camera on a USB HID gadget) all play this one model; each hands it the
 * command bytes that reach it and sends what it answers its own way.
 *
 *   The state s, the camera's status byte, starts at 0x00 (powered off). For each command
 *   byte c (the first byte behind the report ID) the camera sends one status report: s, then
 *   zeros, the model's input length in all:
 *     0x01        power on: s |= 0x01. Answered with two reports, the state it woke in and
 *                 then the new one (a backlog for the library's power-on drain to work off).
 *     0x13        extended mode: s |= 0x13 (extended mode comes up with power and light).
 *     0x00, 0x02  power off: s = 0x00.
 *     0x04        freeze: s |= 0x08.          0x08  unfreeze: s &= ~0x08.
 *     0x40        save: s unchanged; the Somia model first sends a 7-byte notice (0xA5, then
 *                 zeros) that carries no status.
 *     other       a state word: s = (c & 0x1E) | (s & 0x01); power changes only by the
 *                 power commands.
 *   A powered-off camera answers nothing but power on and extended mode.
 *   Input reports are 64 bytes for the Panasonic model, 16 for the Somia model.
 */
#ifndef CAMERA_MODEL_H
#define CAMERA_MODEL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CAMERA_PANASONIC_INPUT_LENGTH = 64,
    CAMERA_SOMIA_INPUT_LENGTH = 16,
    CAMERA_NOTICE_LENGTH = 7,
    /* The longest input report the model sends (a status report of a length set by hand). */
    CAMERA_MAX_INPUT_LENGTH = 256,
};

/* Sends one input report; gives 0 when it went out. */
typedef int (*camera_send_fn)(void *context, const unsigned char *bytes, size_t n);

struct camera_model {
    int somia;               /* the Somia model: 16-byte reports and the save notice */
    unsigned char state;     /* the status byte s */
    size_t input_length;     /* the status report's length; 0 for the model's own */
    unsigned saves;          /* save commands acted on */
    camera_send_fn send;     /* how the camera answers; null: it answers nothing */
    void *context;           /* handed to send */
};

/* What the camera does with one command byte: changes its state and sends its answers. Gives
 * 1 when the camera acted on it, 0 when a powered-off camera passed it over. */
int camera_command(struct camera_model *m, unsigned char command);

/* The status report's length: the one set in the model, or the model's own. */
size_t camera_input_length(const struct camera_model *m);

/* The status report of the present state (s, then zeros) in out; gives its length, at most
 * room and at most CAMERA_MAX_INPUT_LENGTH. */
size_t camera_status_report(const struct camera_model *m, unsigned char *out, size_t room);

/* The record's line for a report the camera received: "write <len> <hex bytes>" (as many
 * bytes as fit in room, which must be at least 1). */
void camera_report_line(char *line, size_t room, const unsigned char *bytes, size_t n);

#ifdef __cplusplus
}
#endif

#endif
