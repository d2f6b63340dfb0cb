/* The simulated camera: a stand-in for hidapi with a model of the cameras behind it.
 *
 * Built as libsimcamera.so, it exports the hidapi functions that the camera library calls, by
 * the names this build gives them (third_party/hidapi/NembrelHidapi.h: nembrel_hid_* with the
 * library's own hidapi).
 * Loaded before hidapi (LD_PRELOAD, or linked into a test ahead of libNembrel.so) it takes
 * hidapi's place, so the shipped library is tested as it is.  It also takes the place of the
 * library's msleep, through which the library makes every pause: those pauses are recorded on
 * a virtual clock and return at once (SIMCAM_REAL_SLEEP=1 makes them real again). Every other
 * sleep in the process is real, unless a test catches them (simcam_catch_sleeps).
 *
 * The device list holds any number of entries. Opening the path of an entry with a camera
 * identity reaches the camera model of camera-model.h: each output report's command byte (the
 * byte after the report ID) goes to the model, and what the model answers is queued for
 * hid_read. Around the model the simulation can turn the answers off (simcam_set_answers),
 * set the status report's length by hand (simcam_set_report_length) and make the camera stream
 * its status at a fixed rate of the virtual clock, whatever it is sent (simcam_stream_status);
 * like hidraw, at most 64 reports wait, later ones are lost.
 *
 * Every function may be called from any thread: one lock guards the whole simulation.
 *
 * Without any call of the control functions below, the environment sets up the devices:
 *   SIMCAM=<model> | both | none | other   (default: the first model of the table)
 *     <model>: a model's name in the table of models; both: every model, in the table's order;
 *     other: one HID device that is not a camera
 *   SIMCAM_RECORD=<file>   appends "write <len> <hex bytes>" and "pause <ms>" lines there.
 */
#ifndef SIMCAMERA_H
#define SIMCAMERA_H

#include <stddef.h>
#include <wchar.h>

#include "CameraModels.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A model's number in the table of models (SIMCAM_ and the model's name in capitals). */
enum simcam_model { SIMCAM_NONE = 0, NEMBREL_SIMCAM_MODEL_ENUMERATORS };

/* Empties the device list, clears every fault, record and queued report, sets the clock to 0. */
void simcam_reset(void);

/* Lets go of what a camera library held, as a test puts the library back as after its load:
 * a handle (as hid_close does, with no fault and not counted as a device call) and a device
 * list; either may be null. */
struct hid_device_info;
typedef struct hid_device_ hid_device;
void simcam_release(hid_device *dev, struct hid_device_info *list);

/* Adds an entry at the end of the list; returns its position (1 for the first). A null path
 * gets "/dev/hidrawN". manufacturer may be null. */
int simcam_add_device(unsigned short vendor_id, unsigned short product_id,
                      unsigned short usage_page, const wchar_t *manufacturer, const char *path);
/* Adds an entry with a camera's identity and its model's manufacturer text, if it has one. */
int simcam_add_camera(enum simcam_model model, unsigned short usage_page);
/* hid_enumerate gives null although devices are listed. */
void simcam_fail_enumerate(int on);

/* Faults; a count of -1 means every call from now on, 0 clears the fault. */
void simcam_fail_opens(int count);
void simcam_fail_writes(int count);
void simcam_fail_reads(int count);
void simcam_close_throws(int count); /* the close still releases the device, then throws */
/* Unplugged: the camera loses power, the list no longer shows it and opens fail. Its device is
 * gone for good, as the kernel's is: every read and write on a handle opened before fails, also
 * once simcam_plug has plugged it back in, which makes a new device that needs a new open; while
 * a handle is still open on the old one, the new device gets the lowest free "/dev/hidrawN" path,
 * as the kernel gives a node's number again only once it is closed. A reset does the same to
 * every handle. */
void simcam_unplug(void);
void simcam_plug(void);
/* Unplugs the camera right before the n-th hid_* call that touches a device from now on
 * (write, read, open, set_nonblocking, close; 1 = the next one). 0 disarms. */
void simcam_unplug_before_call(int n);
int simcam_unplugged(void);

/* The text that hid_error gives; null makes it give null. Default: "Success" or, once a
 * call failed, the failure's text. */
void simcam_set_error(const wchar_t *text);
void simcam_clear_error(void);

/* The camera model. */
void simcam_set_answers(int on);          /* 0: the camera queues no report of its own */
void simcam_set_state(unsigned char s);
unsigned char simcam_state(void);
void simcam_set_report_length(size_t n);  /* 0 restores the model's own length */
/* Queues one input report of any length (0..256 bytes). */
void simcam_queue_report(const unsigned char *bytes, size_t n);
/* From now on the camera queues one status report each 1/per_second s of the virtual clock
 * (the reports due are queued when the queue is next looked at); 0 stops the stream. */
void simcam_stream_status(unsigned per_second);
size_t simcam_queued(void);
int simcam_saves(void);

/* Records. */
size_t simcam_write_count(void);
/* The i-th report written (as handed to hid_write, report ID included) and its length; the
 * bytes stay valid until the next report is written or the records are cleared. */
const unsigned char *simcam_write_at(size_t i, size_t *length);
/* Whether the i-th report written reached the camera (1), or its write failed (0). */
int simcam_write_delivered(size_t i);
/* The hid_* calls that touched a device (open, set_nonblocking, write, read, close) since the
 * last reset: the ones simcam_unplug_before_call counts. */
unsigned long long simcam_device_calls(void);
size_t simcam_pause_count(void);
unsigned long simcam_pause_ms_at(size_t i); /* the pause as requested, in milliseconds */
unsigned long long simcam_pause_ns_at(size_t i); /* the same, in nanoseconds */
unsigned long long simcam_clock_ns(void);  /* virtual time slept so far */
/* 1: from now on every sleep of the C library in the process (nanosleep, clock_nanosleep,
 * usleep, sleep), whoever calls it, is caught: put on the virtual clock as a pause (one that
 * ends at a set time, with no length of its own, only counted) and not slept. 0, the default,
 * lets them sleep. A pause of the camera library that does not go through msleep shows up here. */
void simcam_catch_sleeps(int on);
int simcam_caught_sleeps(void);            /* sleeps caught since the records were cleared */
int simcam_open_count(void);               /* successful opens */
int simcam_close_count(void);
int simcam_handles_open(void);             /* handles opened and not yet closed */
int simcam_nonblocking(void);              /* the last handle's mode */
void simcam_clear_records(void);

#ifdef __cplusplus
}
#endif

#endif
