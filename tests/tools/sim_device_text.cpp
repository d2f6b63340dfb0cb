// Preloaded behind the simulated camera: one Panasonic camera whose manufacturer text, path and
// error text come from row DEVICE_TEXT_CASE of the shared device-text table (a row without a wide
// or a narrow text keeps an ordinary one there); every open fails, so that the tool shows the
// error text.
#include <cstdlib>

#include "CameraIds.h"
#include "DeviceTextCases.h"
#include "SimCamera.h"

__attribute__((constructor)) static void deviceTextCase()
{
    const char *row = std::getenv("DEVICE_TEXT_CASE");
    size_t k = row != nullptr ? std::strtoul(row, nullptr, 10) : 0;
    if (k >= deviceTextCases().size()) {
        return;
    }
    const DeviceTextCase &c = deviceTextCases()[k];
    simcam_reset();
    simcam_add_device(kPanasonicVendor, kPanasonicProduct, 0xFF00, c.wide.empty() ? L"Panasonic" : c.wide.c_str(),
                      c.narrow.empty() ? "/dev/hidraw1" : c.narrow.c_str());
    simcam_set_error(c.wide.empty() ? L"gone" : c.wide.c_str());
    simcam_fail_opens(-1);
}
