#include "Discovery.h"

#include "CameraIds.h"

CameraModel cameraIdentity(const hid_device_info *d)
{
    if (d->vendor_id == kSomiaVendor) {
        return d->product_id == kSomiaProduct ? kSomia : kNotCamera;
    }
    if (d->vendor_id == kPanasonicVendor && d->product_id == kPanasonicProduct) {
        return kPanasonic;
    }
    return kNotCamera;
}

Discovery discoverCamera(const hid_device_info *list)
{
    Discovery found;
    for (const hid_device_info *d = list; d != nullptr; d = d->next) {
        ++found.count;
        CameraModel m = cameraIdentity(d);
        if (m != kNotCamera && d->usage_page >= kMinUsagePage) {
            found.entry = d;
            found.model = m;
            found.position = found.count;
            break;
        }
    }
    return found;
}

int orderNumber(const Discovery &d)
{
    if (d.entry == nullptr) {
        return d.count == 0 ? 0 : -1;
    }
    return d.model == kSomia ? d.position + kSomiaOrderOffset : d.position;
}

CameraModel modelOfOrder(int order, int *position)
{
    if (order > kSomiaOrderOffset) {
        *position = order - kSomiaOrderOffset;
        return kSomia;
    }
    if (order > 0) {
        *position = order;
        return kPanasonic;
    }
    *position = 0;
    return kNotCamera;
}

const char *modelName(CameraModel m)
{
    switch (m) {
    case kPanasonic: return "Panasonic";
    case kSomia: return "Somia";
    default: return "";
    }
}
