/* The camera model of camera-model.h. */
#include "camera-model.h"

#include <stdio.h>
#include <string.h>

size_t camera_input_length(const struct camera_model *m)
{
    size_t n = m->input_length;
    if (n == 0) {
        n = m->somia ? CAMERA_SOMIA_INPUT_LENGTH : CAMERA_PANASONIC_INPUT_LENGTH;
    }
    return n < CAMERA_MAX_INPUT_LENGTH ? n : CAMERA_MAX_INPUT_LENGTH;
}

size_t camera_status_report(const struct camera_model *m, unsigned char *out, size_t room)
{
    size_t n = camera_input_length(m);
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
    int powered = (m->state & 0x01) != 0;
    switch (c) {
    case 0x01:
        send_status(m); /* the state it woke in */
        m->state |= 0x01;
        break;
    case 0x13:
        m->state |= 0x13;
        break;
    case 0x00:
    case 0x02:
        if (!powered) {
            return 0;
        }
        m->state = 0;
        break;
    default:
        if (!powered) {
            return 0;
        }
        if (c == 0x04) {
            m->state |= 0x08;
        } else if (c == 0x08) {
            m->state &= (unsigned char)~0x08;
        } else if (c == 0x40) {
            ++m->saves;
            if (m->somia) {
                unsigned char notice[CAMERA_NOTICE_LENGTH] = {0xA5};
                send(m, notice, sizeof notice);
            }
        } else {
            m->state = (unsigned char)((c & 0x1E) | (m->state & 0x01));
        }
        break;
    }
    send_status(m);
    return 1;
}

void camera_report_line(char *line, size_t room, const unsigned char *bytes, size_t n)
{
    int used = snprintf(line, room, "write %zu", n);
    for (size_t i = 0; i < n && used >= 0 && (size_t)used + 3 < room; ++i) {
        used += snprintf(line + used, room - (size_t)used, " %02x", bytes[i]);
    }
}
