// The two cameras as the library sees them over HID: a status byte that each command changes,
// a status report queued after each command, and, for the Somia model, a short notice after save.
#include "SimState.h"

#include "CameraIds.h"

namespace simcam {

simcam_model modelOf(unsigned short vendor, unsigned short product)
{
    if (vendor == kPanasonicVendor && product == kPanasonicProduct) {
        return SIMCAM_PANASONIC;
    }
    if (vendor == kSomiaVendor && product == kSomiaProduct) {
        return SIMCAM_SOMIA;
    }
    return SIMCAM_NONE;
}

namespace {

size_t reportLength(const Sim &s, simcam_model m)
{
    if (s.reportLength != 0) {
        return s.reportLength;
    }
    return m == SIMCAM_SOMIA ? 16 : 64;
}

void queueStatus(Sim &s, simcam_model m, unsigned char st)
{
    Report r;
    r.bytes.assign(reportLength(s, m), 0);
    r.bytes[0] = st;
    s.queue.push_back(r);
}

} // namespace

// hidraw keeps this many input reports for a reader; the ones that arrive while it is full are lost.
constexpr size_t kQueueLimit = 64;

void stream(Sim &s)
{
    if (s.streamRate == 0 || s.clockNs < s.streamFromNs) {
        return;
    }
    unsigned long long due = (s.clockNs - s.streamFromNs) / 1000000ULL * s.streamRate / 1000ULL;
    for (; s.streamed < due; ++s.streamed) {
        if (!s.unplugged && s.queue.size() < kQueueLimit) {
            queueStatus(s, s.openModel, s.state);
        }
    }
}

void camera(Sim &s, simcam_model m, const unsigned char *data, size_t length)
{
    if (length < 2) {
        return; // the report ID alone carries no command
    }
    unsigned char c = data[1];
    bool powered = (s.state & 0x01) != 0;
    unsigned char before = s.state;
    switch (c) {
    case 0x01:
        s.state |= 0x01;
        if (s.answers) {
            queueStatus(s, m, before);
        }
        break;
    case 0x13:
        s.state |= 0x13;
        break;
    case 0x00:
    case 0x02:
        if (!powered) {
            return;
        }
        s.state = 0;
        break;
    default:
        if (!powered) {
            return;
        }
        if (c == 0x04) {
            s.state |= 0x08;
        } else if (c == 0x08) {
            s.state &= static_cast<unsigned char>(~0x08);
        } else if (c == 0x40) {
            ++s.saves;
            if (m == SIMCAM_SOMIA && s.answers) {
                Report notice;
                notice.bytes.assign(7, 0);
                notice.bytes[0] = 0xA5;
                s.queue.push_back(notice);
            }
        } else {
            s.state = static_cast<unsigned char>((c & 0x1E) | (s.state & 0x01));
        }
        break;
    }
    if (s.answers) {
        queueStatus(s, m, s.state);
    }
}

} // namespace simcam
