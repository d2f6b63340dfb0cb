// Preloaded behind the simulated camera: devices whose texts hold what a terminal must not get
// raw (an escape sequence, a bell, a letter outside ASCII), and whose open fails with such a text.
#include "NembrelHidapi.h"

#include "CameraIds.h"
#include "SimCamera.h"

__attribute__((constructor)) static void oddDevices()
{
    simcam_reset();
    simcam_add_device(0x046D, 0xC52B, 1, L"M\u00fcller \x1b[31mred\a", "/dev/hid\x1b]0;x");
    simcam_add_device(kPanasonicVendor, kPanasonicProduct, 0xFF00, L"Panasonic\n\u202e", "/dev/hidraw1\r");
    simcam_set_error(L"gone \x1b[2J\u00e9");
    simcam_fail_opens(-1);
}
