// Preloaded behind the simulated camera: the Panasonic camera listed with usage page 0, as a HID
// layer that reads no report descriptor lists it.
#include "NembrelHidapi.h"

#include "SimCamera.h"

__attribute__((constructor)) static void listWithPageZero()
{
    // Set up from SIMCAM first, so that the camera is added to that list.
    hid_free_enumeration(hid_enumerate(0, 0));
    simcam_add_camera(SIMCAM_PANASONIC, 0);
}
