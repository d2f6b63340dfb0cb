/*
 * Matches HID entries to camera models by their vendor and product ids, chooses the first entry
 * whose usage page meets its model's minimum, and turns the chosen position into init()'s order
 * number (position plus the model's offset) and back again.
 */
#include "Discovery.h"

const nembrel_camera_model *cameraRecord(CameraModel m)
{
    return nembrel_camera_model_at(m);
}

CameraModel cameraIdentity(const hid_device_info *d)
{
    for (int i = 0; i < NEMBREL_CAMERA_MODEL_COUNT; ++i) {
        const nembrel_camera_model &m = nembrel_camera_models[i];
        if (d->vendor_id == m.vendor && d->product_id == m.product) {
            // Rows count from 0 but model numbers from 1, leaving 0 for kNotCamera.
            return static_cast<CameraModel>(i + 1);
        }
    }
    return kNotCamera;
}

bool usablePage(CameraModel m, unsigned short usagePage)
{
    const nembrel_camera_model *r = cameraRecord(m);
    return r != nullptr && usagePage >= r->min_usage_page;
}

Discovery discoverCamera(const hid_device_info *list)
{
    Discovery found;
    for (const hid_device_info *d = list; d != nullptr; d = d->next) {
        ++found.count;
        CameraModel m = cameraIdentity(d);
        if (m != kNotCamera && usablePage(m, d->usage_page)) {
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
        // No chosen entry: an empty list gives 0, a list without a camera gives -1.
        return d.count == 0 ? 0 : -1;
    }
    return d.position + cameraRecord(d.model)->order_offset;
}

CameraModel modelOfOrder(int order, int *position)
{
    CameraModel best = kNotCamera;
    int offset = 0;
    for (int i = 0; i < NEMBREL_CAMERA_MODEL_COUNT; ++i) {
        int o = nembrel_camera_models[i].order_offset;
        // This keeps the largest offset below order, and the first row among equal ones. With
        // offsets 0 and 100, order 103 gives the second model at position 3.
        if (order > o && (best == kNotCamera || o > offset)) {
            best = static_cast<CameraModel>(i + 1);
            offset = o;
        }
    }
    *position = best == kNotCamera ? 0 : order - offset;
    return best;
}

const char *modelName(CameraModel m)
{
    const nembrel_camera_model *r = cameraRecord(m);
    return r != nullptr ? r->title : "";
}
