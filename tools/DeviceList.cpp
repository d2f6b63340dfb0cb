/*
 * Prints the HID device list the way the camera library's discovery sees it, without loading that
 * library. listDevices gets the HID layer, enumerates every device, passes the list to
 * printDeviceList and frees it afterwards. printDeviceList runs discoverCamera on the same list
 * and prints a row for each entry, with '*' on the one discovery chooses. Under every other entry
 * that has camera ids it adds a line saying why discovery does not use it. The exit code is
 * kExitOk only when discovery chose an entry.
 */
#include "DeviceList.h"

#include <climits>
#include <cstdio>

#include "Discovery.h"
#include "ExitCodes.h"
#include "HidLayer.h"
#include "OpenFailure.h"
#include "Printable.h"

int printDeviceList(const hid_device_info *list)
{
    // Discovery runs before the null check, so an empty list still gets an order number for
    // reportNoCamera.
    Discovery found = discoverCamera(list);
    // A null list stands for both cases, no devices and a failed enumeration; the tool cannot tell
    // them apart here.
    if (list == nullptr) {
        std::printf("No HID devices (or they could not be enumerated).\n");
        reportNoCamera(orderNumber(found));
        return kExitNoCamera;
    }
    std::printf("  # vendor product usage-page path                 manufacturer / product\n");
    // What the device says about itself is shown escaped, and whole: it reaches a terminal.
    char path[printableRoom(PATH_MAX)];
    char maker[printableRoom(256)];
    char product[printableRoom(256)];
    // k is the entry's number starting from 1, and it advances with every entry, so after the loop
    // k - 1 is the count: 3 entries leave k at 4.
    int k = 1;
    int passedOver = 0;
    for (const hid_device_info *d = list; d != nullptr; d = d->next, ++k) {
        std::printf("%c%3d %04x   %04x    0x%04x     %-20s %s / %s\n", d == found.entry ? '*' : ' ', k,
                    d->vendor_id, d->product_id, d->usage_page, printable(d->path, path, sizeof path),
                    printable(d->manufacturer_string, maker, sizeof maker),
                    printable(d->product_string, product, sizeof product));
        // Only entries with camera ids that discovery did not choose get an extra line. A usage
        // page that model cannot use is counted in passedOver; any other such entry is reported as
        // not used.
        CameraModel m = cameraIdentity(d);
        if (m != kNotCamera && d != found.entry) {
            if (!usablePage(m, d->usage_page)) {
                ++passedOver;
                std::printf("      %s camera ids, but usage page %u: passed over by discovery\n",
                            modelName(m), d->usage_page);
            } else {
                std::printf("      %s camera, behind the chosen one: not used\n", modelName(m));
            }
        }
    }
    if (found.entry == nullptr) {
        std::printf("%d HID device(s), none of them a camera that discovery would choose.\n", k - 1);
        // Cameras were seen but every one was rejected for its usage page, so the hint about the
        // HID backend replaces the general no-camera report.
        if (passedOver > 0) {
            std::printf("A camera is attached, but the HID layer reports no usage page for it: "
                        "use hidapi's hidraw backend (see docs/field-engineer.md, troubleshooting).\n");
        } else {
            reportNoCamera(orderNumber(found));
        }
        return kExitNoCamera;
    }
    // position is the entry number shown in the first column, and orderNumber gives the value
    // init() would return.
    std::printf("* discovery chooses entry %d, the %s camera: init() gives %d.\n", found.position,
                modelName(found.model), orderNumber(found));
    return kExitOk;
}

int listDevices()
{
    const HidLayer *hid = hidLayer();
    // Without a HID layer nothing can be enumerated, so the command fails before printing any
    // list.
    if (hid == nullptr) {
        return kExitFailed;
    }
    // Vendor 0 and product 0 select every device, as in hidapi's enumerate.
    hid_device_info *list = hid->enumerate(0, 0);
    int rc = printDeviceList(list);
    // Freed here and not in printDeviceList, which only reads the list.
    hid->freeEnumeration(list);
    return rc;
}
