// The control functions of SimCamera.h: what the tests set up and read back.
#include "SimState.h"

#include "NembrelHidapi.h"

#include <algorithm>

using namespace simcam;

// Resets only the Bench part of the state, so benches, cameraDevice and the other fields outside
// it persist. hid_open_path stamps each handle with the current benches and cameraDevice, so
// bumping both leaves every earlier handle tagged with an older bench.
SIMCAM_API void simcam_reset(void)
{
    Sim &s = sim();
    std::lock_guard<std::mutex> g(s.mu);
    s.configured = true;
    for (hid_device *d : s.graveyard) {
        delete d;
    }
    static_cast<Bench &>(s) = Bench();
    // Every device is new: handles opened before stay the caller's, but reach nothing.
    ++s.benches;
    ++s.cameraDevice;
}

// Marking configured means configureFromEnvironment returns at once, so a test that calls any
// control function first never gets the environment's devices added behind it.
#define LOCKED Sim &s = sim(); std::lock_guard<std::mutex> g(s.mu); s.configured = true

SIMCAM_API void simcam_release(hid_device *dev, struct hid_device_info *list)
{
    {
        LOCKED;
        // A handle whose close threw was let go of then; the graveyard frees it.
        if (dev != nullptr && std::find(s.graveyard.begin(), s.graveyard.end(), dev) == s.graveyard.end()) {
            release(s, dev);
            delete dev;
        }
    }
    // The list is freed after the inner block has released the lock.
    freeList(list);
}

SIMCAM_API int simcam_add_device(unsigned short vendor_id, unsigned short product_id,
                                 unsigned short usage_page, const wchar_t *manufacturer, const char *path)
{
    LOCKED;
    return addDevice(s, vendor_id, product_id, usage_page, manufacturer, path);
}

SIMCAM_API int simcam_add_camera(enum simcam_model model, unsigned short usage_page)
{
    LOCKED;
    return addCamera(s, model, usage_page);
}

// hid_enumerate fails while failEnumerate is set; the counts are passed to consume by
// hid_open_path, hid_write, hid_read_timeout and hid_close, which then fail with their simulated
// error text.
SIMCAM_API void simcam_fail_enumerate(int on) { LOCKED; s.failEnumerate = on != 0; }
SIMCAM_API void simcam_fail_opens(int count) { LOCKED; s.failOpens = count; }
SIMCAM_API void simcam_fail_writes(int count) { LOCKED; s.failWrites = count; }
SIMCAM_API void simcam_fail_reads(int count) { LOCKED; s.failReads = count; }
SIMCAM_API void simcam_close_throws(int count) { LOCKED; s.closeThrows = count; }

SIMCAM_API void simcam_unplug(void)
{
    LOCKED;
    unplug(s);
}

SIMCAM_API void simcam_plug(void)
{
    LOCKED;
    plugIn(s);
}
SIMCAM_API void simcam_unplug_before_call(int n) { LOCKED; s.unplugCountdown = n; }
SIMCAM_API int simcam_unplugged(void) { LOCKED; return s.unplugged ? 1 : 0; }

// A null text makes hid_error return nullptr rather than an empty string.
SIMCAM_API void simcam_set_error(const wchar_t *text)
{
    LOCKED;
    s.errorOverride = true;
    s.errorNull = text == nullptr;
    s.errorText = text != nullptr ? text : L"";
}

SIMCAM_API void simcam_clear_error(void)
{
    LOCKED;
    s.errorOverride = false;
    s.errorNull = false;
    s.errorText = L"Success";
}

SIMCAM_API void simcam_set_answers(int on) { LOCKED; s.answers = on != 0; }
SIMCAM_API void simcam_set_state(unsigned char st) { LOCKED; s.camera.state = st; }
SIMCAM_API unsigned char simcam_state(void) { LOCKED; return s.camera.state; }
// Clamped, so asking for more than CAMERA_MAX_INPUT_LENGTH gives exactly that maximum.
SIMCAM_API void simcam_set_report_length(size_t n)
{
    LOCKED;
    s.camera.input_length = std::min<size_t>(n, CAMERA_MAX_INPUT_LENGTH);
}

// A null bytes pointer queues an empty report, which hid_read_timeout hands back as a 0-byte read,
// the same result as an empty queue.
SIMCAM_API void simcam_queue_report(const unsigned char *bytes, size_t n)
{
    LOCKED;
    Report r;
    if (bytes != nullptr) {
        r.bytes.assign(bytes, bytes + std::min<size_t>(n, CAMERA_MAX_INPUT_LENGTH));
    }
    s.queue.push_back(r);
}

// The count starts at the current virtual clock. stream() owes elapsed whole milliseconds times
// the rate over 1000: at 10 per second, 250 ms later two reports are due. A rate of 0 stops
// streaming.
SIMCAM_API void simcam_stream_status(unsigned per_second)
{
    LOCKED;
    s.streamRate = per_second;
    s.streamFromNs = s.clockNs;
    s.streamed = 0;
}

SIMCAM_API size_t simcam_queued(void)
{
    LOCKED;
    // Reports already due by the virtual clock are queued first, so the count matches what the
    // next read would see.
    stream(s);
    return s.queue.size();
}
SIMCAM_API int simcam_saves(void) { LOCKED; return static_cast<int>(s.camera.saves); }
SIMCAM_API size_t simcam_write_count(void) { LOCKED; return s.writes.size(); }

// The pointer refers to the recorded write, which simcam_clear_records discards.
SIMCAM_API const unsigned char *simcam_write_at(size_t i, size_t *length)
{
    LOCKED;
    if (i >= s.writes.size()) {
        if (length != nullptr) {
            *length = 0;
        }
        return nullptr;
    }
    if (length != nullptr) {
        *length = s.writes[i].size();
    }
    return s.writes[i].data();
}

SIMCAM_API int simcam_write_delivered(size_t i)
{
    LOCKED;
    // True only when hid_write passed the stale-handle and failure checks and the handle belongs
    // to a camera model.
    return i < s.delivered.size() && s.delivered[i] ? 1 : 0;
}

SIMCAM_API unsigned long long simcam_device_calls(void)
{
    LOCKED;
    return s.deviceCalls;
}

SIMCAM_API size_t simcam_pause_count(void) { LOCKED; return s.pauses.size(); }

SIMCAM_API unsigned long long simcam_pause_ns_at(size_t i)
{
    LOCKED;
    return i < s.pauses.size() ? s.pauses[i].ns : 0;
}

SIMCAM_API unsigned long simcam_pause_ms_at(size_t i)
{
    // Whole milliseconds, truncated: 1,500,000 ns gives 1. An index out of range gives 0.
    return static_cast<unsigned long>(simcam_pause_ns_at(i) / 1000000ULL);
}

SIMCAM_API unsigned long long simcam_clock_ns(void) { LOCKED; return s.clockNs; }
SIMCAM_API void simcam_catch_sleeps(int on) { LOCKED; s.catchSleeps = on != 0; }
SIMCAM_API int simcam_caught_sleeps(void) { LOCKED; return s.caught; }
SIMCAM_API int simcam_open_count(void) { LOCKED; return s.opens; }
SIMCAM_API int simcam_close_count(void) { LOCKED; return s.closes; }
SIMCAM_API int simcam_handles_open(void) { LOCKED; return s.handles; }
SIMCAM_API int simcam_nonblocking(void) { LOCKED; return s.lastNonblocking; }

SIMCAM_API void simcam_clear_records(void)
{
    LOCKED;
    s.writes.clear();
    s.delivered.clear();
    s.pauses.clear();
    s.clockNs = 0;
    s.caught = 0;
    s.streamFromNs = s.streamed = 0; // a stream goes on, counted from the new zero
}
