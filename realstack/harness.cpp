// The checks, the camera child, the list of cases and the expected logs every part of
// realstack-driver uses (driver.h), and the library's pause as the driver takes it.
#include "driver.h"

namespace realstack {

int failures = 0;
// The camera is a USB gadget: it receives reports without the report-ID byte.
bool usb = false;

__attribute__((format(printf, 2, 3))) void check(bool ok, const char *format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    printf("  %s %s\n", ok ? "ok  " : "FAIL", text);
    fflush(stdout);
    if (!ok) {
        ++failures;
    }
}

void expectEq(long long got, long long want, const char *what)
{
    check(got == want, "%s = %lld%s", what, got,
          got == want ? "" : (" (expected " + std::to_string(want) + ")").c_str());
}

void sleepMs(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

Lines readLines(const std::string &path)
{
    Lines lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The log's texts without the time stamps ("Fri Dec 11 15:47:30 2026" and a tab).
Lines logTexts(const std::string &path)
{
    Lines texts;
    for (const std::string &line : readLines(path)) {
        size_t tab = line.find('\t');
        texts.push_back(tab == 24 ? line.substr(25) : line);
    }
    return texts;
}

// A report of `length` bytes as the library writes it (report ID 0, the command, zeros), in the
// camera's record: uhid hands it over whole; on USB, usbhid sends it without the report ID.
std::string report(int command, size_t length)
{
    size_t first = usb ? 1 : 0;
    std::string s = "write " + std::to_string(length - first);
    char hex[4];
    for (size_t i = first; i < length; ++i) {
        snprintf(hex, sizeof hex, " %02x", i == 1 ? command : 0);
        s += hex;
    }
    return s;
}

std::string narrow(const wchar_t *w)
{
    if (w == nullptr) {
        return "(null)";
    }
    std::string s;
    for (; *w != 0; ++w) {
        s += *w < 128 ? static_cast<char>(*w) : '?';
    }
    return s;
}

// Waits until hidapi lists the camera (present) or no longer does (!present); gives its path.
std::string waitForCamera(unsigned short vid, unsigned short pid, bool present, bool describe)
{
    double deadline = now() + 10;
    std::string path;
    for (;;) {
        hid_device_info *list = hid_enumerate(vid, pid);
        path = list != nullptr && list->path != nullptr ? list->path : "";
        if (list != nullptr && describe) {
            for (hid_device_info *d = list; d != nullptr; d = d->next) {
                printf("  hidapi: path=%s vendor=0x%04x product=0x%04x usage_page=0x%04x usage=0x%04x "
                       "bus_type=%d interface=%d manufacturer=\"%s\" product=\"%s\" serial=\"%s\"\n",
                       d->path, d->vendor_id, d->product_id, d->usage_page, d->usage, static_cast<int>(d->bus_type),
                       d->interface_number, narrow(d->manufacturer_string).c_str(), narrow(d->product_string).c_str(),
                       narrow(d->serial_number).c_str());
            }
            check(list->next == nullptr, "one hidapi entry for the camera");
            check(list->usage_page == kCameraUsagePage && list->usage == 0x0001,
                  "usage page 0x%04x, usage 0x%04x from the report descriptor", list->usage_page, list->usage);
            if (usb) {
                // What a camera on a practice's PC shows and uhid cannot: the USB descriptors.
                std::string maker = narrow(list->manufacturer_string);
                const char *want = "";
                for (const nembrel_camera_model &m : nembrel_camera_models) {
                    want = m.vendor == vid && m.product == pid ? m.title : want;
                }
                check(maker == want, "manufacturer \"%s\" from the USB string descriptor", maker.c_str());
                check(list->bus_type == HID_API_BUS_USB, "bus type USB (%d)", static_cast<int>(list->bus_type));
                check(list->interface_number == 0, "interface %d", list->interface_number);
            }
        }
        hid_free_enumeration(list);
        bool gone = path.empty();
        if (present != gone) {
            return path;
        }
        if (now() > deadline) {
            check(false, "camera %s within 10 s", present ? "appeared" : "disappeared");
            return path;
        }
        sleepMs(20);
    }
}

void jni(const char *name, jlong (*fn)(JNIEnv *, jobject), long long want)
{
    expectEq(fn(nullptr, nullptr), want, name);
}

// Runs `command`, printing its output with `prefix`; gives its exit code and output.
int runTool(const std::string &command, const char *prefix, std::string *text)
{
    FILE *out = popen((command + " 2>&1").c_str(), "r");
    check(out != nullptr, "%s runs", command.c_str());
    if (out == nullptr) {
        return -1;
    }
    char buffer[512];
    while (fgets(buffer, sizeof buffer, out) != nullptr) {
        *text += buffer;
        printf("%s %s", prefix, buffer);
    }
    int status = pclose(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void expectText(const std::string &text, const Lines &parts, const char *what)
{
    for (const std::string &p : parts) {
        check(text.find(p) != std::string::npos, "%s says \"%s\"", what, p.c_str());
    }
}

Lines operator+(Lines a, const Lines &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The case of that name from the list; false when it is not there or its line is not whole.
bool findCase(const std::string &list, const std::string &name, Case *found)
{
    for (const std::string &line : readLines(list)) {
        std::istringstream words(line);
        Case c;
        if (!(words >> c.name) || c.name[0] == '#' || c.name != name) {
            continue;
        }
        words >> c.transport >> c.model >> c.script >> c.log;
        for (std::string o; words >> o;) {
            c.options.push_back(o);
        }
        *found = c;
        return (c.transport == "uhid" || c.transport == "usb") && nembrel_camera_model_named(c.model.c_str()) != 0 &&
               !c.log.empty();
    }
    return false;
}

// The expected log of a scenario, with the values of this run put in.
Lines expectedLog(const std::string &dir, const std::string &scenario, const expected::Values &values)
{
    Lines want;
    check(expected::readLog(dir, scenario, values, &want), "%s/%s.txt read", dir.c_str(), scenario.c_str());
    return want;
}

void expectLines(const Lines &got, const Lines &want, const char *what)
{
    std::string difference = expected::difference(got, want);
    check(difference.empty(), "%s: %zu lines as expected", what, want.size());
    printf("%s", difference.c_str());
}

// The library's pauses this process asked for (the soak's clock), and whether the soak takes
// them only on that clock.
unsigned long pausedMs = 0;
bool virtualPauses = false;

void pauseUs(long us)
{
    struct timespec ts = {us / 1000000, (us % 1000000) * 1000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void count(long *counter)
{
    __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
}

// Whether a hidraw node is there (the guest has no other HID device).
bool hidrawPresent()
{
    DIR *d = opendir("/sys/class/hidraw");
    if (d == nullptr) {
        return false;
    }
    bool any = false;
    while (struct dirent *e = readdir(d)) {
        any = any || e->d_name[0] != '.';
    }
    closedir(d);
    return any;
}

bool waitForHidraw(bool present)
{
    double deadline = now() + 10;
    while (hidrawPresent() != present) {
        if (now() > deadline) {
            return false;
        }
        sleepMs(2);
    }
    return true;
}

std::string gSelf, gCamera, gGadget, gData;

} // namespace realstack

void sweepPause(unsigned long ms); // unplug-sweep.cpp

// The library's pauses: counted on the soak's clock; not taken while a race runs or when the
// soak's pauses are virtual; shortened during the unplug sweep.
int msleep(unsigned long ms)
{
    realstack::pausedMs += ms;
    if (!realstack::racing() && !realstack::virtualPauses) {
        sweepPause(ms);
    }
    return 1;
}
