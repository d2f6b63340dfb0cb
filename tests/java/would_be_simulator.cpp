// A would-be simulated camera for the test kit's refusals: every control function the kit binds
// is its own, and so is the first stand-in of the list (FIRST_STAND_IN, given by the build), but
// the other HID functions come from a dependency, the real hidapi (linked, never called here).
// The kit must refuse it before it makes anything global, so that an install with the right path
// still succeeds afterwards.
#include "SimCamera.h"

extern "C" {
__attribute__((visibility("default"))) void firstStandIn(void) __asm__(FIRST_STAND_IN);
void firstStandIn(void) {}
__attribute__((visibility("default"))) void simcam_reset(void) {}
__attribute__((visibility("default"))) int simcam_add_device(unsigned short, unsigned short, unsigned short,
                                                             const wchar_t *, const char *)
{
    return 0;
}
__attribute__((visibility("default"))) int simcam_add_camera(enum simcam_model, unsigned short)
{
    return 0;
}
__attribute__((visibility("default"))) void simcam_unplug(void) {}
__attribute__((visibility("default"))) void simcam_plug(void) {}
__attribute__((visibility("default"))) void simcam_unplug_before_call(int) {}
__attribute__((visibility("default"))) int simcam_unplugged(void)
{
    return 0;
}
__attribute__((visibility("default"))) void simcam_fail_writes(int) {}
__attribute__((visibility("default"))) void simcam_fail_reads(int) {}
__attribute__((visibility("default"))) void simcam_stream_status(unsigned) {}
__attribute__((visibility("default"))) int simcam_saves(void)
{
    return 0;
}
__attribute__((visibility("default"))) size_t simcam_write_count(void)
{
    return 0;
}
__attribute__((visibility("default"))) const unsigned char *simcam_write_at(size_t, size_t *)
{
    return nullptr;
}
__attribute__((visibility("default"))) size_t simcam_pause_count(void)
{
    return 0;
}
__attribute__((visibility("default"))) unsigned long long simcam_pause_ns_at(size_t)
{
    return 0;
}
__attribute__((visibility("default"))) unsigned long long simcam_clock_ns(void)
{
    return 0;
}
__attribute__((visibility("default"))) void simcam_clear_records(void) {}
__attribute__((visibility("default"))) void simcam_release(hid_device *, struct hid_device_info *) {}
__attribute__((visibility("default"))) void simcam_fail_opens(int) {}
__attribute__((visibility("default"))) void simcam_close_throws(int) {}
__attribute__((visibility("default"))) void simcam_set_error(const wchar_t *) {}
__attribute__((visibility("default"))) void simcam_clear_error(void) {}
__attribute__((visibility("default"))) unsigned char simcam_state(void)
{
    return 0;
}
__attribute__((visibility("default"))) void simcam_queue_report(const unsigned char *, size_t) {}
__attribute__((visibility("default"))) int simcam_write_delivered(size_t)
{
    return 0;
}
__attribute__((visibility("default"))) unsigned long long simcam_device_calls(void)
{
    return 0;
}
}
