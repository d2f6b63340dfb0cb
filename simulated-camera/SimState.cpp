#include "SimState.h"

#include <cstdlib>

namespace simcam {

Sim &sim()
{
    static Sim *s = new Sim; // never destroyed: hidapi calls may come during exit
    return *s;
}

bool consume(int &count)
{
    if (count == 0) {
        return false;
    }
    if (count > 0) {
        --count;
    }
    return true;
}

void setError(Sim &s, const wchar_t *text)
{
    if (!s.errorOverride) {
        s.errorText = text;
    }
}

int addDevice(Sim &s, unsigned short vendor, unsigned short product, unsigned short usagePage,
              const wchar_t *manufacturer, const char *path)
{
    Entry e{vendor, product, usagePage, manufacturer != nullptr,
            manufacturer != nullptr ? manufacturer : L"", ""};
    if (path != nullptr) {
        e.path = path;
    } else {
        e.path = "/dev/hidraw" + std::to_string(s.entries.size());
    }
    s.entries.push_back(e);
    return static_cast<int>(s.entries.size());
}

int addCamera(Sim &s, simcam_model model, unsigned short usagePage)
{
    const nembrel_camera_model *m = nembrel_camera_model_at(model);
    if (m == nullptr) {
        return 0;
    }
    return addDevice(s, m->vendor, m->product, usagePage, m->manufacturer, nullptr);
}

void unplug(Sim &s)
{
    s.unplugged = true;
    s.camera.state = 0; // the camera loses power with its cable
    s.queue.clear();
    ++s.cameraDevice;
}

namespace {

// Whether a handle of this bench still holds the node of that path.
bool held(const Sim &s, const std::string &path)
{
    for (const hid_device *d : s.open) {
        if (d->bench == s.benches && d->path == path) {
            return true;
        }
    }
    return false;
}

bool listed(const Sim &s, const std::string &path)
{
    for (const Entry &e : s.entries) {
        if (e.path == path) {
            return true;
        }
    }
    return false;
}

} // namespace

void plugIn(Sim &s)
{
    if (!s.unplugged) {
        return;
    }
    s.unplugged = false;
    // The kernel frees a hidraw node's number only when its last descriptor is closed: a camera
    // that comes back while the library still holds the old handle gets the lowest free number.
    for (Entry &e : s.entries) {
        if (modelOf(e.vendor, e.product) == SIMCAM_NONE || e.path.compare(0, 11, "/dev/hidraw") != 0 ||
            !held(s, e.path)) {
            continue;
        }
        for (unsigned n = 0;; ++n) {
            std::string path = "/dev/hidraw" + std::to_string(n);
            if (!listed(s, path) && !held(s, path)) {
                e.path = path;
                break;
            }
        }
    }
}

bool stale(const Sim &s, const hid_device *dev)
{
    return dev->bench != s.benches || (dev->model != SIMCAM_NONE && dev->device != s.cameraDevice);
}

void release(Sim &s, hid_device *dev)
{
    s.open.erase(dev);
    ++s.closes;
    if (dev->bench == s.benches) { // a handle from before a reset was counted by its own bench
        --s.handles;
        if (!stale(s, dev)) {
            s.queue.clear(); // like hidraw: a new handle sees only reports sent after its open
        }
    }
}

void freeList(hid_device_info *list)
{
    while (list != nullptr) {
        hid_device_info *next = list->next;
        free(list->path);
        free(list->manufacturer_string);
        free(list->product_string);
        free(list->serial_number);
        free(list);
        list = next;
    }
}

void tick(Sim &s)
{
    ++s.deviceCalls;
    if (s.unplugCountdown > 0 && --s.unplugCountdown == 0) {
        unplug(s);
    }
}

void recordLine(Sim &s, const std::string &line)
{
    if (s.record != nullptr) {
        fprintf(s.record, "%s\n", line.c_str());
        fflush(s.record);
    }
}

Sim &ready()
{
    Sim &s = sim();
    std::lock_guard<std::mutex> g(s.mu);
    configureFromEnvironment(s);
    return s;
}

} // namespace simcam
