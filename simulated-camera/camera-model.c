/* The camera model of camera-model.h. */
#include "camera-model.h"

#include <stdio.h>
#include <string.h>

/* Uses the length set by hand, else the model's record's, else the first record's when there is no
   model; capped at CAMERA_MAX_INPUT_LENGTH so a status report always fits send_status's buffer (a
   hand-set 300 gives 256). */
size_t camera_input_length(const struct camera_model *m)
{
    size_t n = m->input_length;
    if (n == 0) {
        n = m->model != NULL ? m->model->input_length : nembrel_camera_models[0].input_length;
    }
    return n < CAMERA_MAX_INPUT_LENGTH ? n : CAMERA_MAX_INPUT_LENGTH;
}

size_t camera_output_length(const struct camera_model *m)
{
    /* Without a model, the first record of the table stands in for one. */
    const struct nembrel_camera_model *r = m->model != NULL ? m->model : &nembrel_camera_models[0];
    const unsigned char lengths[] = {r->power_on_length, r->command_length, r->release_length, r->power_off_length};
    size_t n = 0;
    for (size_t i = 0; i < sizeof lengths; ++i) {
        if (lengths[i] > n) {
            n = lengths[i];
        }
    }
    /* Drops the report-ID byte from the longest write: a longest of 9 gives 8, and a longest of 0
       or 1 gives 1, so the declared length is never 0. */
    return n > 1 ? n - 1 : 1;
}

size_t camera_status_report(const struct camera_model *m, unsigned char *out, size_t room)
{
    size_t n = camera_input_length(m);
    /* Clipped to the caller's room, so a report can be shorter than the model's length. */
    if (n > room) {
        n = room;
    }
    if (n > 0) {
        memset(out, 0, n);
        out[0] = m->state;
    }
    return n;
}

static void send(struct camera_model *m, const unsigned char *bytes, size_t n)
{
    if (m->send != NULL) {
        (void)m->send(m->context, bytes, n);
    }
}

static void send_status(struct camera_model *m)
{
    unsigned char report[CAMERA_MAX_INPUT_LENGTH];
    send(m, report, camera_status_report(m, report, sizeof report));
}

int camera_command(struct camera_model *m, unsigned char c)
{
    /* Read before the switch, so the checks below see the power as it was before this command. */
    int powered = (m->state & kStatusPower) != 0;
    switch (c) {
    case kCmdPowerOn:
        /* Sent before the power bit is set; with the report at the end, power on answers twice. */
        send_status(m); /* the state it woke in */
        m->state |= kStatusPower;
        break;
    case kCmdExtended:
        m->state |= kStatusPower | kStatusExtended | kStatusLight;
        break;
    case kCmdPowerOff:
    case kCmdRelease:
        if (!powered) {
            return 0;
        }
        m->state = 0;
        break;
    default:
        if (!powered) {
            return 0;
        }
        if (c == kCmdFreeze) {
            m->state |= kStatusFreezed;
        } else if (c == kCmdUnfreeze) {
            m->state &= (unsigned char)~kStatusFreezed;
        } else if (c == kCmdSave) {
            ++m->saves;
            if (m->model != NULL && m->model->notice_length > 0) {
                unsigned char notice[CAMERA_MAX_INPUT_LENGTH] = {kNoticeByte};
                send(m, notice, m->model->notice_length);
            }
        } else {
            /* Of the old state only the power bit survives a state word. */
            m->state = (unsigned char)((c & kStateWordMask) | (m->state & kStatusPower));
        }
        break;
    }
    send_status(m);
    return 1;
}

void camera_report_line(char *line, size_t room, const unsigned char *bytes, size_t n)
{
    int used = snprintf(line, room, "write %zu", n);
    /* A byte is appended only while at least four bytes are left: " xx" and the terminator, so the
       line never ends in half a byte. */
    for (size_t i = 0; i < n && used >= 0 && (size_t)used + 3 < room; ++i) {
        used += snprintf(line + used, room - (size_t)used, " %02x", bytes[i]);
    }
}
