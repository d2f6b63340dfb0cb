/* The camera model: each model of the table of models as the library sees it over HID. The
 * simulated camera (libsimcamera.so) and the two real-stack cameras (virtual-camera on
 * /dev/uhid, gadget-camera on a USB HID gadget) all play this one model; each hands it the
 * command bytes that reach it and sends what it answers its own way.
 *
 *   The state s, the camera's status byte, starts at 0x00 (powered off). For each command
 *   byte c (the first byte behind the report ID; the names are Protocol.h's) the camera sends
 *   one status report: s, then zeros, the model's input length in all:
 *     kCmdPowerOn      s |= kStatusPower. Answered with two reports, the state it woke in and
 *                      then the new one (a backlog for the library's power-on drain to work off).
 *     kCmdExtended     s |= power, extended and light (extended mode comes up with them).
 *     kCmdPowerOff, kCmdRelease   s = 0x00.
 *     kCmdFreeze       s |= kStatusFreezed.     kCmdUnfreeze  s &= ~kStatusFreezed.
 *     kCmdSave         s unchanged; a model with a notice length first sends its notice
 *                      (kNoticeByte, then zeros), which carries no status.
 *     other            a state word: s = (c & kStateWordMask) | (s & kStatusPower); power
 *                      changes only by the power commands.
 *   A powered-off camera answers nothing but power on and extended mode.
 *   Input reports are the model's input length long (its record's).
 */
#ifndef CAMERA_MODEL_H
#define CAMERA_MODEL_H

#include <stddef.h>

#include "CameraModels.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    /* The longest input report the model sends (a status report of a length set by hand). */
    CAMERA_MAX_INPUT_LENGTH = 256,
};

/* Sends one input report; gives 0 when it went out. */
typedef int (*camera_send_fn)(void *context, const unsigned char *bytes, size_t n);

struct camera_model {
    const struct nembrel_camera_model *model; /* its record: report lengths, the save notice */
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

/* The output report's length the camera declares: the longest report the library writes to the
 * model, without the report-ID byte (the descriptor declares no report IDs). */
size_t camera_output_length(const struct camera_model *m);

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
