// hidapi's functions over the simulation: enumeration, open, write, read, close and error texts,
// defined under the names the camera library calls (third_party/hidapi/NembrelHidapi.h renames
// them).
#include "SimState.h"

#include "NembrelHidapi.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <stdexcept>

using namespace simcam;

namespace {
// hidapi's text for a read on a handle whose device went away.
constexpr const wchar_t *kGoneReadError = L"hid_read_timeout: unexpected poll error (device disconnected)";
} // namespace

SIMCAM_API int hid_init(void) { return 0; }
SIMCAM_API int hid_exit(void) { return 0; }

SIMCAM_API struct hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    Sim &s = ready();
    std::lock_guard<std::mutex> g(s.mu);
    if (s.failEnumerate) {
        return nullptr;
    }
    hid_device_info *head = nullptr;
    hid_device_info **tail = &head;
    for (const Entry &e : s.entries) {
        if ((vendor_id != 0 && e.vendor != vendor_id) || (product_id != 0 && e.product != product_id)) {
            continue;
        }
        if (s.unplugged && modelOf(e.vendor, e.product) != SIMCAM_NONE) {
            continue;
        }
        auto *d = static_cast<hid_device_info *>(calloc(1, sizeof(hid_device_info)));
        d->path = strdup(e.path.c_str());
        d->vendor_id = e.vendor;
        d->product_id = e.product;
        d->usage_page = e.usagePage;
        d->usage = 1;
        d->interface_number = -1;
        if (e.hasManufacturer) {
            d->manufacturer_string = wcsdup(e.manufacturer.c_str());
        }
        d->product_string = wcsdup(L"");
        d->serial_number = wcsdup(L"");
        *tail = d;
        tail = &d->next;
    }
    return head;
}

SIMCAM_API void hid_free_enumeration(struct hid_device_info *devs)
{
    freeList(devs);
}

SIMCAM_API hid_device *hid_open_path(const char *path)
{
    Sim &s = ready();
    std::lock_guard<std::mutex> g(s.mu);
    tick(s);
    if (path == nullptr) {
        return nullptr;
    }
    if (consume(s.failOpens)) {
        setError(s, L"Failed to open device: Permission denied");
        return nullptr;
    }
    for (const Entry &e : s.entries) {
        if (e.path != path) {
            continue;
        }
        simcam_model m = modelOf(e.vendor, e.product);
        if (s.unplugged && m != SIMCAM_NONE) {
            setError(s, L"Failed to open device: No such file or directory");
            return nullptr;
        }
        auto *d = new hid_device_;
        d->path = path;
        d->model = m;
        d->bench = s.benches;
        d->device = s.cameraDevice;
        s.open.insert(d);
        ++s.opens;
        ++s.handles;
        s.openModel = m;
        return d;
    }
    setError(s, L"Failed to open device: No such file or directory");
    return nullptr;
}

SIMCAM_API hid_device *hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t *)
{
    Sim &s = ready();
    std::string path;
    {
        std::lock_guard<std::mutex> g(s.mu);
        for (const Entry &e : s.entries) {
            if (e.vendor == vendor_id && e.product == product_id) {
                path = e.path;
                break;
            }
        }
    }
    return path.empty() ? nullptr : hid_open_path(path.c_str());
}

SIMCAM_API int hid_set_nonblocking(hid_device *dev, int nonblock)
{
    Sim &s = ready();
    std::lock_guard<std::mutex> g(s.mu);
    tick(s);
    if (dev == nullptr) {
        return -1;
    }
    dev->nonblocking = nonblock != 0;
    s.lastNonblocking = nonblock != 0 ? 1 : 0;
    return 0;
}

SIMCAM_API int hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    Sim &s = ready();
    std::lock_guard<std::mutex> g(s.mu);
    tick(s);
    if (dev == nullptr || data == nullptr) {
        return -1;
    }
    s.writes.emplace_back(data, data + length);
    s.delivered.push_back(false);
    if (s.record != nullptr) {
        char line[16 + 3 * 4096];
        camera_report_line(line, sizeof line, data, length);
        recordLine(s, line);
    }
    if (stale(s, dev)) {
        // hidraw refuses a write to a device that went away (ENODEV), also once the camera is
        // back: hidapi's hidraw backend gives strerror's text, as the real-stack test shows.
        setError(s, L"No such device");
        return -1;
    }
    if (consume(s.failWrites)) {
        setError(s, L"hid_write: Broken pipe");
        return -1;
    }
    if (dev->model != SIMCAM_NONE) {
        s.delivered.back() = true;
        camera(s, dev->model, data, length);
    }
    return static_cast<int>(length);
}

SIMCAM_API int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int)
{
    Sim &s = ready();
    std::lock_guard<std::mutex> g(s.mu);
    tick(s);
    if (dev == nullptr || data == nullptr) {
        return -1;
    }
    if (stale(s, dev)) {
        // hidraw reports a device that went away as an error on poll, queued reports or not.
        setError(s, kGoneReadError);
        return -1;
    }
    if (consume(s.failReads)) {
        setError(s, L"hid_read: Input/output error");
        return -1;
    }
    stream(s);
    if (s.queue.empty()) {
        return 0; // nothing waiting; a blocking read would wait here, the simulation never does
    }
    Report r = s.queue.front();
    s.queue.pop_front();
    size_t n = r.bytes.size() < length ? r.bytes.size() : length;
    if (n > 0) {
        memcpy(data, r.bytes.data(), n);
    }
    return static_cast<int>(n);
}

SIMCAM_API int hid_read(hid_device *dev, unsigned char *data, size_t length)
{
    // The simulated read never waits, blocking or not: the mode is only recorded.
    return hid_read_timeout(dev, data, length, -1);
}

SIMCAM_API void hid_close(hid_device *dev)
{
    Sim &s = ready();
    std::unique_lock<std::mutex> g(s.mu);
    tick(s);
    if (dev == nullptr) {
        return;
    }
    if (consume(s.closeThrows)) {
        // The device is let go of, but the handle's memory is kept: the caller may still hold it.
        release(s, dev);
        s.graveyard.push_back(dev);
        setError(s, L"hid_close: simulated failure");
        throw std::runtime_error("simulated hid_close failure");
    }
    release(s, dev);
    delete dev;
}

SIMCAM_API const wchar_t *hid_error(hid_device *)
{
    Sim &s = ready();
    std::lock_guard<std::mutex> g(s.mu);
    if (s.errorNull) {
        return nullptr;
    }
    // A stable copy per call site is not needed by the library: it formats the text at once.
    static thread_local std::wstring copy;
    copy = s.errorText;
    return copy.c_str();
}

SIMCAM_API int hid_get_manufacturer_string(hid_device *, wchar_t *string, size_t maxlen)
{
    if (string != nullptr && maxlen > 0) {
        string[0] = L'\0';
    }
    return 0;
}

SIMCAM_API int hid_get_product_string(hid_device *d, wchar_t *string, size_t maxlen)
{
    return hid_get_manufacturer_string(d, string, maxlen);
}

SIMCAM_API int hid_get_serial_number_string(hid_device *d, wchar_t *string, size_t maxlen)
{
    return hid_get_manufacturer_string(d, string, maxlen);
}

