// doctor's checks, in the order a camera that does nothing is best looked at: the bus, the
// interface and its node, who may open the node, the rule that should open it, what discovery
// would choose, the log, and the files loaded.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CameraModels.h"
#include "Discovery.h"
#include "Doctor.h"
#include "DoctorSystem.h"
#include "HidLayer.h"
#include "LibraryFile.h"
#include "LogFileOpen.h"
#include "NembrelVersion.h"
#include "Printable.h"
#include "ToolPaths.h"

namespace {

// Every path built from this is passed through underRoot before it is opened, while reports show
// the plain sysfs path.
constexpr const char *kUsbDevices = "/sys/bus/usb/devices";
// The file name looked for in each of kRuleDirs in turn; the first directory that holds something
// by this name decides what ruleState sees.
constexpr const char *kRuleName = "70-nembrel-camera.rules";
// Where udev reads rules from, the first file of a name hiding those of the same name after it.
constexpr const char *kRuleDirs[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                     "/lib/udev/rules.d"};

// Turns a ReadResult into the short text the reports carry. Only kFailed uses err, and it falls
// back to "read failed" when err is 0. checkRule passes kFailed with whatever error ruleState
// stored, so a zero error shows as "read failed".
const char *readWhat(ReadResult r, int err)
{
    switch (r) {
    case ReadResult::kOk:
        return "read";
    case ReadResult::kMissing:
        return "no such file";
    case ReadResult::kGone:
        return "the device went away";
    case ReadResult::kNoAccess:
        return "permission denied";
    case ReadResult::kNotRegular:
        return "not a regular file";
    case ReadResult::kFailed:
        return err != 0 ? std::strerror(err) : "read failed";
    }
    // Reached only for a value outside the listed enumerators, so callers still get a string.
    return "";
}

// A directory under dirfd, without following a link we did not expect: sysfs's own entries under
// bus/usb/devices are links into the device tree, and only there is one followed.
int openDir(int dirfd, const char *name, bool follow)
{
    // O_DIRECTORY makes the open fail on anything but a directory. Without follow, O_NOFOLLOW
    // makes it fail when the last name is a symbolic link. O_CLOEXEC keeps the descriptor out of
    // any child process.
    return openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

// The names in a directory that start with `prefix` ("" for all; never "." and ".."), sorted, so
// that the report's order does not depend on the file system's; at most kMax of them. A USB
// device's interfaces ("1-1:1.0") are passed over where only devices are wanted.
struct Names {
    // With Linux's NAME_MAX of 255, one Names is 256 rows of 256 bytes, 64 KiB; every caller keeps
    // its Names in static storage.
    static constexpr int kMax = 256;
    char name[kMax][NAME_MAX + 1];
    int count = 0;
};

// fdopendir takes over the descriptor it is given and closedir closes it, so a dup is listed and
// the caller's fd stays open for the caller to close. The count is reset first, so on a false
// return the caller sees no names.
bool listDir(int fd, Names &names, const char *prefix = "", bool devicesOnly = false)
{
    names.count = 0;
    int copy = dup(fd);
    DIR *d = copy >= 0 ? fdopendir(copy) : nullptr;
    if (d == nullptr) {
        if (copy >= 0) {
            close(copy);
        }
        return false;
    }
    size_t len = std::strlen(prefix);
    // Any name starting with '.' is skipped, not only "." and "..". The prefix is compared over
    // its own length, so "" keeps every name. With prefix "1-1:", "1-1:1.0" is kept, while
    // "1-10:1.0" differs at its fourth byte and is dropped. Once kMax names are held, the rest are
    // read and passed over.
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] == '.' || std::strncmp(e->d_name, prefix, len) != 0 ||
            (devicesOnly && std::strchr(e->d_name, ':') != nullptr) || names.count == Names::kMax) {
            continue;
        }
        // A d_name holds at most NAME_MAX bytes, so it fits a row whole.
        std::snprintf(names.name[names.count++], NAME_MAX + 1, "%s", e->d_name);
    }
    closedir(d);
    // Each element is a whole char row, so the pointers qsort hands over point straight at the
    // strings. The comparison is bytewise, so "1-10" sorts before "1-2". A lambda without captures
    // converts to the plain function pointer qsort needs.
    std::qsort(names.name, static_cast<size_t>(names.count), sizeof names.name[0], [](const void *a, const void *b) {
        return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
    });
    return true;
}

// A group name a shell reads as it is: letters, digits, '.', '_' and '-', not first a '-'.
bool plainGroupName(const char *name)
{
    // An empty name gives no argument at all, and a leading '-' would read as an option to
    // usermod, so both fall back to the group's number.
    if (name[0] == '\0' || name[0] == '-') {
        return false;
    }
    for (const char *p = name; *p != '\0'; ++p) {
        bool plain = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '.' ||
                     *p == '_' || *p == '-';
        if (!plain) {
            return false;
        }
    }
    return true;
}

// Reads a sysfs id such as "1a2b" as 0x1a2b, 6699. end == s refuses an empty or non-hex text, and
// *end != '\0' refuses anything left after the digits. The 0xffff bound keeps the value to a
// 16-bit USB id. strtoul turns "-1" into ULONG_MAX, so that is refused by the bound too.
bool parseHex(const char *s, unsigned *out)
{
    char *end = nullptr;
    unsigned long v = std::strtoul(s, &end, 16);
    if (end == s || *end != '\0' || v > 0xffff) {
        return false;
    }
    *out = static_cast<unsigned>(v);
    return true;
}

// Lower-case and zero-padded, to match sysfs and the rule text. For example, vendor 0x1a2b and
// product 0x3 give "1a2b:0003", 10 bytes with the NUL, inside the 16-byte buffers callers pass.
void idText(unsigned vendor, unsigned product, char *out, size_t n)
{
    std::snprintf(out, n, "%04x:%04x", vendor, product);
}

// Joins every model's id, with or without its title, into one human list: one model gives "A", two
// give "A or B", three give "A, B or C".
void allIds(char *out, size_t n, bool titles)
{
    size_t used = 0;
    out[0] = '\0';
    for (int i = 0; i < NEMBREL_CAMERA_MODEL_COUNT; ++i) {
        const nembrel_camera_model &m = nembrel_camera_models[i];
        // With three models: i = 0 gets no separator, i = 1 gets ", ", and i = 2, the last, gets "
        // or ".
        const char *sep = i == 0 ? "" : i + 1 == NEMBREL_CAMERA_MODEL_COUNT ? " or " : ", ";
        int w = titles ? std::snprintf(out + used, n - used, "%s%s (%04x:%04x)", sep, m.title, m.vendor, m.product)
                       : std::snprintf(out + used, n - used, "%s%04x:%04x", sep, m.vendor, m.product);
        // When an entry does not fit, snprintf has still written what fit of it, so the text ends
        // with that entry cut short and the loop stops there.
        if (w < 0 || static_cast<size_t>(w) >= n - used) {
            break;
        }
        used += static_cast<size_t>(w);
    }
}

// ---- usb ----------------------------------------------------------------------------------------

void checkUsb(DoctorRun &run)
{
    char dir[PATH_MAX];
    // The devices folder itself is opened without following links; only the per-device names below
    // it are followed.
    int fd = underRoot(kUsbDevices, dir, sizeof dir) ? openDir(AT_FDCWD, dir, false) : -1;
    // Static, as in every caller of listDir, so checkUsb must not be re-entered while it is
    // listing.
    static Names names;
    if (fd < 0 || !listDir(fd, names, "", true)) {
        // A failed listing has no errno of its own from listDir, so EIO stands as its error text.
        const char *v[] = {"path", kUsbDevices, "error", std::strerror(fd < 0 ? errno : EIO), nullptr};
        run.report(DoctorMessage::UsbNotSeen, v);
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    // Set once any device with a known camera vendor has produced a report of any kind. Without
    // one, UsbNone lists the ids that were looked for.
    bool any = false;
    for (int i = 0; i < names.count; ++i) {
        const char *port = names.name[i];
        if (std::strchr(port, ':') != nullptr) {
            continue; // an interface, not a device
        }
        // Only the shown copy goes through printable; openat and the camera record keep the raw
        // name.
        char shownPort[printableRoom(64)];
        printable(port, shownPort, sizeof shownPort);
        // follow is true here because each device name under bus/usb/devices is a link into the
        // device tree.
        int dev = openDir(fd, port, true);
        if (dev < 0) {
            continue; // gone before we knew what it was
        }
        char vendorText[16];
        char productText[16];
        unsigned vendor = 0;
        unsigned product = 0;
        // A device whose vendor cannot be read or parsed is passed over without a line; only
        // camera vendors are worth reporting.
        if (readSmallFile(dev, "idVendor", vendorText, sizeof vendorText) != ReadResult::kOk ||
            !parseHex(vendorText, &vendor)) {
            close(dev);
            continue;
        }
        bool cameraVendor = false;
        // Any model with this vendor is enough here; the product id picks the model further down.
        for (int m = 0; m < NEMBREL_CAMERA_MODEL_COUNT; ++m) {
            cameraVendor = cameraVendor || nembrel_camera_models[m].vendor == vendor;
        }
        if (!cameraVendor) {
            close(dev);
            continue;
        }
        int err = 0;
        // err is collected so that a kFailed result can be reported with its strerror text.
        ReadResult r = readSmallFile(dev, "idProduct", productText, sizeof productText, &err);
        if (r != ReadResult::kOk || !parseHex(productText, &product)) {
            // Only a name that is no longer there is the unplug's doing; one that cannot be read,
            // or holds no id, is not seen.
            bool gone = r == ReadResult::kMissing || r == ReadResult::kGone;
            char what[128];
            char path[sizeof shownPort + 64];
            std::snprintf(what, sizeof what, "idProduct: %s", readWhat(r, err));
            std::snprintf(path, sizeof path, "%s/%s/idProduct", kUsbDevices, shownPort);
            const char *v[] = {"port", shownPort, "what",  what,
                               "path", path,      "error", r == ReadResult::kOk ? "not a USB id" : readWhat(r, err),
                               nullptr};
            run.report(gone ? DoctorMessage::UsbGone : DoctorMessage::UsbNotSeen, v);
            any = true;
            close(dev);
            continue;
        }
        // Room for the longest text a device gives (126 UTF-16 units, up to 378 bytes of UTF-8).
        char maker[512];
        char name[512];
        // Both reads share err. Only kGone stops the device here; any other failure of these
        // strings still lets the device be reported.
        ReadResult rm = readSmallFile(dev, "manufacturer", maker, sizeof maker, &err);
        ReadResult rp = readSmallFile(dev, "product", name, sizeof name, &err);
        close(dev);
        if (rm == ReadResult::kGone || rp == ReadResult::kGone) {
            const char *v[] = {"port", shownPort, "what", rm == ReadResult::kGone ? "manufacturer" : "product",
                               nullptr};
            run.report(DoctorMessage::UsbGone, v);
            any = true;
            continue;
        }
        char shownMaker[printableRoom(sizeof maker)];
        char shownName[printableRoom(sizeof name)];
        char id[16];
        idText(vendor, product, id, sizeof id);
        printable(maker, shownMaker, sizeof shownMaker);
        printable(name, shownName, sizeof shownName);
        // model is 1-based, with 0 meaning no table entry matched both ids. A match at index 2
        // gives 3, which is the number cast to CameraModel for modelName. If two entries share
        // both ids, the later one wins.
        int model = 0;
        for (int m = 0; m < NEMBREL_CAMERA_MODEL_COUNT; ++m) {
            if (nembrel_camera_models[m].vendor == vendor && nembrel_camera_models[m].product == product) {
                model = m + 1;
            }
        }
        any = true;
        if (model == 0) {
            char models[256];
            allIds(models, sizeof models, true);
            const char *v[] = {"port",    shownPort, "id",     id,     "maker", shownMaker,
                               "product", shownName, "models", models, nullptr};
            run.report(DoctorMessage::UsbUnknown, v);
            continue;
        }
        const char *v[] = {"model",   modelName(static_cast<CameraModel>(model)),
                           "id",      id,
                           "port",    shownPort,
                           "maker",   shownMaker,
                           "product", shownName,
                           nullptr};
        run.report(DoctorMessage::UsbFound, v);
        // A camera is kept for the later checks only while there is room and its raw port fits
        // c.port with its NUL. A longer port is still reported as found, but the hid, access and
        // rule checks never see it.
        if (run.cameraCount < DoctorRun::kMaxCameras && std::strlen(port) < sizeof run.cameras[0].port) {
            DoctorRun::Camera &c = run.cameras[run.cameraCount++];
            c.model = model;
            std::snprintf(c.port, sizeof c.port, "%.*s", static_cast<int>(sizeof c.port - 1), port);
        }
    }
    close(fd);
    // Reached when no device on the bus had a known camera vendor, or the listing held only
    // unreadable ones that were skipped silently.
    if (!any) {
        char ids[256];
        allIds(ids, sizeof ids, true);
        const char *v[] = {"ids", ids, nullptr};
        run.report(DoctorMessage::UsbNone, v);
    }
}

// ---- hid ----------------------------------------------------------------------------------------

// The first hidraw node under an interface's HID devices ("0003:04DA:091A.0001/hidraw/hidraw0").
bool findHidraw(int iface, DoctorRun::Camera &c)
{
    // Both lists are static, so findHidraw must not be re-entered. nodes is a separate list
    // because hids is still being walked when nodes is filled.
    static Names hids;
    if (!listDir(iface, hids)) {
        return false;
    }
    for (int i = 0; i < hids.count; ++i) {
        // Only names with both a ':' and a '.', such as "0003:04DA:091A.0001", are HID device
        // folders. Other entries of the interface folder lack one or the other.
        if (std::strchr(hids.name[i], ':') == nullptr || std::strchr(hids.name[i], '.') == nullptr) {
            continue;
        }
        char sub[NAME_MAX + 16];
        std::snprintf(sub, sizeof sub, "%s/hidraw", hids.name[i]);
        // The hidraw folder is opened without following a link at its last name.
        int h = openat(iface, sub, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (h < 0) {
            continue;
        }
        static Names nodes;
        bool listed = listDir(h, nodes, "hidraw");
        for (int k = 0; listed && k < nodes.count; ++k) {
            // The listing's prefix guarantees a leading "hidraw" of six bytes. "hidraw12" leaves
            // "12" and is kept, while "hidraw" alone or "hidraw1a" is skipped. A name too long for
            // c.hidraw is skipped rather than cut short.
            const char *digits = nodes.name[k] + 6;
            if (std::strlen(nodes.name[k]) >= sizeof c.hidraw || digits[0] == '\0' ||
                digits[std::strspn(digits, "0123456789")] != '\0') {
                continue;
            }
            int node = openDir(h, nodes.name[k], false);
            char dev[32];
            if (node >= 0 && readSmallFile(node, "dev", dev, sizeof dev) == ReadResult::kOk &&
                std::sscanf(dev, "%u:%u", &c.major, &c.minor) == 2) {
                std::snprintf(c.hidraw, sizeof c.hidraw, "%.*s", static_cast<int>(sizeof c.hidraw - 1), nodes.name[k]);
                close(node);
                close(h);
                return true;
            }
            if (node >= 0) {
                close(node);
            }
        }
        close(h);
    }
    return false;
}

// Whether the device has left the bus since the usb check saw it: an interface or a node that is
// not there then is the unplug's doing, not the driver's or udev's.
bool leftTheBus(int usb, const char *port)
{
    // errno is read right after faccessat, which the && guarantees. Only ENOENT counts as gone, so
    // a denied lookup is not taken for an unplug.
    return faccessat(usb, port, F_OK, 0) != 0 && errno == ENOENT;
}

void checkHid(DoctorRun &run)
{
    char dir[PATH_MAX];
    int usb = underRoot(kUsbDevices, dir, sizeof dir) ? openDir(AT_FDCWD, dir, false) : -1;
    // A failed open of the devices folder skips every camera without a report.
    for (int i = 0; usb >= 0 && i < run.cameraCount; ++i) {
        DoctorRun::Camera &c = run.cameras[i];
        char port[printableRoom(64)];
        printable(c.port, port, sizeof port);
        int dev = openDir(usb, c.port, true);
        static Names entries;
        char interfaces[sizeof c.port + 1];
        // The trailing ':' keeps this device's interfaces only. For port "1-1" the prefix "1-1:"
        // keeps "1-1:1.0" but not "1-10:1.0". checkUsb kept only ports shorter than c.port, so the
        // prefix fits this buffer.
        std::snprintf(interfaces, sizeof interfaces, "%s:", c.port);
        if (dev < 0 || !listDir(dev, entries, interfaces)) {
            const char *v[] = {"port", port, "what", std::strerror(dev < 0 ? errno : EIO), nullptr};
            run.report(DoctorMessage::HidGone, v);
            if (dev >= 0) {
                close(dev);
            }
            continue;
        }
        char boundInterface[printableRoom(NAME_MAX)] = "";
        char driver[printableRoom(NAME_MAX)] = "";
        bool found = false;
        // The loop stops at the first HID interface that yields a hidraw node. Each bound HID
        // interface before it overwrites boundInterface and driver, so without a node the report
        // names the last bound HID interface.
        for (int k = 0; k < entries.count && !found; ++k) {
            const char *name = entries.name[k];
            int iface = openDir(dev, name, false);
            char cls[8];
            if (iface < 0 || readSmallFile(iface, "bInterfaceClass", cls, sizeof cls) != ReadResult::kOk ||
                std::strcmp(cls, "03") != 0) {
                if (iface >= 0) {
                    close(iface);
                }
                continue;
            }
            char link[PATH_MAX];
            // The driver link exists only while a driver is bound. An unbound HID interface is
            // skipped, and if all are, boundInterface stays empty. readlinkat writes no NUL, hence
            // the room kept for it.
            ssize_t len = readlinkat(iface, "driver", link, sizeof link - 1);
            if (len <= 0) {
                close(iface);
                continue;
            }
            link[len] = '\0';
            // The driver's name is the link's last component, so a target ending in "/usbhid"
            // shows as "usbhid".
            const char *base = std::strrchr(link, '/');
            printable(base != nullptr ? base + 1 : link, driver, sizeof driver);
            printable(name, boundInterface, sizeof boundInterface);
            found = findHidraw(iface, c);
            close(iface);
        }
        close(dev);
        // The unplug test comes first, so a device that has gone is not blamed on a missing driver
        // or node.
        if ((boundInterface[0] == '\0' || !found) && leftTheBus(usb, c.port)) {
            const char *v[] = {"port", port, "what", "its folder in /sys/bus/usb/devices is gone", nullptr};
            run.report(DoctorMessage::HidGone, v);
            continue;
        }
        if (boundInterface[0] == '\0') {
            const char *v[] = {"port", port, nullptr};
            run.report(DoctorMessage::HidNoInterface, v);
            continue;
        }
        if (!found) {
            const char *v[] = {"port", port, "interface", boundInterface, "driver", driver, nullptr};
            run.report(DoctorMessage::HidNoHidraw, v);
            continue;
        }
        // Through a buffer of its own: GCC's -Wrestrict sees two members of one camera as one object.
        char node[sizeof c.node];
        // For example, "hidraw0" becomes "/dev/hidraw0".
        std::snprintf(node, sizeof node, "/dev/%s", c.hidraw);
        std::memcpy(c.node, node, sizeof node);
        char full[PATH_MAX];
        struct stat st;
        char devText[32];
        std::snprintf(devText, sizeof devText, "%u:%u", c.major, c.minor);
        // With AT_SYMLINK_NOFOLLOW, a link standing at the node's path is looked at itself, and it
        // is then reported as a symbolic link rather than as its target.
        if (!underRoot(c.node, full, sizeof full) || fstatat(AT_FDCWD, full, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            bool left = leftTheBus(usb, c.port);
            const char *what = "its node and its folder in /sys/bus/usb/devices are gone";
            const char *v[] = {"port", port, "name", c.hidraw, "dev", devText, "node", c.node, "what", what, nullptr};
            // The unplug test decides between the camera having gone and only the node missing,
            // while the camera is still on the bus.
            run.report(left ? DoctorMessage::HidGone : DoctorMessage::HidNodeMissing, v);
            continue;
        }
        // A test's fake /dev holds regular files in the place of device nodes.
        bool standIn = doctorRoot()[0] != '\0' && S_ISREG(st.st_mode);
        // The node must be a character device with the numbers sysfs gave. If sysfs says 241:0 but
        // the node is 241:1, the report reads "device 241:1, while the camera's is 241:0".
        if (!standIn && (!S_ISCHR(st.st_mode) || major(st.st_rdev) != c.major || minor(st.st_rdev) != c.minor)) {
            char what[128];
            if (S_ISCHR(st.st_mode)) {
                std::snprintf(what, sizeof what, "device %u:%u, while the camera's is %s", major(st.st_rdev),
                              minor(st.st_rdev), devText);
            } else {
                std::snprintf(what, sizeof what, "%s, not a character device",
                              S_ISLNK(st.st_mode)   ? "a symbolic link"
                              : S_ISDIR(st.st_mode) ? "a folder"
                                                    : "a file");
            }
            const char *v[] = {"node", c.node, "what", what, nullptr};
            run.report(DoctorMessage::HidNodeWrong, v);
            continue;
        }
        // Only cameras marked here are looked at by the access and rule checks.
        c.nodeOk = true;
        const char *v[] = {"port", port, "interface", boundInterface, "driver", driver, "node", c.node, nullptr};
        run.report(DoctorMessage::HidNode, v);
    }
    if (usb >= 0) {
        close(usb);
    }
}

// ---- the rule, looked up before access needs it ---------------------------------------------------

struct RuleState {
    // Set on the first call to ruleState, so the rule directories are searched once per run.
    bool looked = false;
    // Empty when no directory holds a file by kRuleName; checkRule and checkAccess both test it
    // for that.
    char path[256] = "";
    bool readable = false;
    bool seen = false; // false when this user may not read it: what it holds is not known
    int error = 0;
    // Indexed as nembrel_camera_models. An entry is set when some line of the rule matches that
    // model with the uaccess tag.
    bool hasModel[NEMBREL_CAMERA_MODEL_COUNT] = {};
};

// Worked out on first use and kept, because checkAccess may need to know whether a rule exists
// before checkRule runs.
RuleState &ruleState()
{
    static RuleState s;
    if (s.looked) {
        return s;
    }
    s.looked = true;
    for (const char *dir : kRuleDirs) {
        char name[sizeof s.path];
        char full[PATH_MAX];
        std::snprintf(name, sizeof name, "%s/%s", dir, kRuleName);
        static char text[65536];
        int err = 0;
        ReadResult r = underRoot(name, full, sizeof full) ? readFileOrRootLink(full, text, sizeof text, &err)
                                                          : ReadResult::kFailed;
        // Only an absent name moves on to the next directory. Any other result, unreadable
        // included, ends the search, since that file hides the ones after it.
        if (r == ReadResult::kMissing) {
            continue;
        }
        // Whatever bears the name hides the rule of the same name after it (a link to /dev/null
        // masks it): what cannot be read as a file, or through root's link to one, gives no line.
        std::snprintf(s.path, sizeof s.path, "%s", name);
        s.readable = r == ReadResult::kOk;
        // seen is false only for kNoAccess and kFailed. Another non-kOk result, such as
        // kNotRegular, counts as seen but not readable, so every hasModel stays false and
        // checkRule reports each model as lacking.
        s.seen = r != ReadResult::kNoAccess && r != ReadResult::kFailed;
        s.error = err;
        // The text is cut into lines in place by overwriting each '\n'; the loop ends at the
        // buffer's NUL.
        for (char *line = text; s.readable && *line != '\0';) {
            char *next = std::strchr(line, '\n');
            if (next != nullptr) {
                *next++ = '\0';
            }
            // Leading blanks are skipped, so an indented '#' line is still a comment and matches
            // no model.
            const char *p = line + std::strspn(line, " \t");
            for (int m = 0; *p != '#' && m < NEMBREL_CAMERA_MODEL_COUNT; ++m) {
                char vendor[40];
                char product[40];
                std::snprintf(vendor, sizeof vendor, "ATTRS{idVendor}==\"%04x\"", nembrel_camera_models[m].vendor);
                std::snprintf(product, sizeof product, "ATTRS{idProduct}==\"%04x\"", nembrel_camera_models[m].product);
                // All three pieces must be on one line. The ids are printed with lower-case %04x,
                // so vendor 0x1a2b is matched only as ATTRS{idVendor}=="1a2b".
                if (std::strstr(p, vendor) != nullptr && std::strstr(p, product) != nullptr &&
                    std::strstr(p, "TAG+=\"uaccess\"") != nullptr) {
                    s.hasModel[m] = true;
                }
            }
            line = next != nullptr ? next : line + std::strlen(line);
        }
        break;
    }
    return s;
}

// ---- access -------------------------------------------------------------------------------------

void checkAccess(DoctorRun &run)
{
    Identity who = currentIdentity();
    char user[printableRoom(64)];
    printable(who.name[0] != '\0' ? who.name : "this user", user, sizeof user);
    for (int i = 0; i < run.cameraCount; ++i) {
        DoctorRun::Camera &c = run.cameras[i];
        char full[PATH_MAX];
        struct stat st;
        // Cameras whose node failed the hid check, or whose path cannot be placed under the root,
        // get no access line.
        if (!c.nodeOk || !underRoot(c.node, full, sizeof full)) {
            continue;
        }
        // The hid check saw the node: if it is not there now, the camera was unplugged meanwhile.
        Acl acl{};
        // The errno of a failed fstatat is kept for the report. An ACL read that finds the node
        // gone is reported as ENOENT.
        int gone = fstatat(AT_FDCWD, full, &st, AT_SYMLINK_NOFOLLOW) != 0 ? errno : 0;
        if (gone == 0) {
            acl = readAcl(full);
            gone = acl.gone ? ENOENT : 0;
        }
        if (gone != 0) {
            const char *v[] = {"node", c.node, "what", std::strerror(gone), nullptr};
            run.report(DoctorMessage::AccessGone, v);
            continue;
        }
        // An unreadable ACL is reported, but the check goes on with whatever readAcl returned.
        if (acl.unreadable) {
            const char *v[] = {"node", c.node, nullptr};
            run.report(DoctorMessage::AccessAclNotSeen, v);
        }
        GroupEntry group = lookUpGroup(st.st_gid, who.name);
        char owner[32];
        char groupText[printableRoom(64)];
        char mode[16];
        // For uid 0 the format has no conversion, so the extra argument is ignored and the text is
        // "root".
        std::snprintf(owner, sizeof owner, st.st_uid == 0 ? "root" : "uid %u", static_cast<unsigned>(st.st_uid));
        if (group.listed) {
            printable(group.name, groupText, sizeof groupText);
        } else {
            std::snprintf(groupText, sizeof groupText, "gid %u", static_cast<unsigned>(st.st_gid));
        }
        // The mask keeps the permission bits and setuid, setgid and sticky, and drops the file
        // type. A character node with mode 020666 shows as "0666".
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        // The fix is a command to paste into a shell: the group's name only where no shell reads
        // anything into it, its number otherwise (usermod takes either).
        char groupArg[64];
        if (group.listed && plainGroupName(group.name)) {
            std::snprintf(groupArg, sizeof groupArg, "%s", group.name);
        } else {
            std::snprintf(groupArg, sizeof groupArg, "%u", static_cast<unsigned>(st.st_gid));
        }
        const char *how = "";
        // how is filled by mayReadWrite and shown in both AccessOk and AccessDenied.
        if (mayReadWrite(who, st.st_uid, st.st_gid, st.st_mode, acl, &how)) {
            const char *v[] = {"user", user,    "node",    c.node, "how", how,    "owner",
                               owner,  "group", groupText, "mode", mode,  nullptr};
            run.report(DoctorMessage::AccessOk, v);
            continue;
        }
        bool aclUsers = false;
        for (int k = 0; k < acl.count; ++k) {
            aclUsers = aclUsers || acl.entries[k].isUser;
        }
        // 6 is read (4) plus write (2) in the group's permission bits as groupPermission gives
        // them.
        bool groupRw = (groupPermission(st.st_mode, acl) & 6u) == 6u;
        // A node owned by root, with no group or others read-write and no named-user ACL, shows
        // nothing granted to anyone. The report then turns on whether ruleState found a rule file
        // at all.
        if (st.st_uid == 0 && !groupRw && !aclUsers && (st.st_mode & 6u) != 6u) {
            const char *v[] = {"node", c.node, "owner", owner, "group", groupText, "mode", mode, nullptr};
            run.report(ruleState().path[0] == '\0' ? DoctorMessage::AccessRuleMissing
                                                   : DoctorMessage::AccessRuleNotApplied,
                       v);
            continue;
        }
        // The group grants read and write, and the group database lists the user, but the
        // process's own groups do not hold it yet.
        if (groupRw && group.member && !inGroups(who, st.st_gid)) {
            const char *v[] = {"user", user, "group", groupText, nullptr};
            run.report(DoctorMessage::AccessNotYet, v);
            continue;
        }
        // The group grants read and write, but the user is not listed in it. Whether the user has
        // a session at a seat decides between the seat and group reports.
        if (groupRw) {
            SeatSession seat = seatSession(who.uid);
            if (seat.atSeat) {
                char seatText[printableRoom(32) + 40];
                char shownSeat[printableRoom(32)];
                std::snprintf(seatText, sizeof seatText, "%s (%s)", printable(seat.seat, shownSeat, sizeof shownSeat),
                              seat.active ? "active" : "not the active one");
                const char *v[] = {"user",  user,      "seat",      seatText, "node", c.node,
                                   "group", groupText, "group_arg", groupArg, nullptr};
                run.report(DoctorMessage::AccessSeatNoAcl, v);
            } else {
                const char *v[] = {"user",
                                   user,
                                   "group",
                                   groupText,
                                   "group_arg",
                                   groupArg,
                                   "node",
                                   c.node,
                                   "mode",
                                   mode,
                                   "seat",
                                   seat.readable ? "has no session at a seat, which the seat's ACL (uaccess) needs"
                                                 : "its sessions at a seat cannot be read here",
                                   nullptr};
                run.report(DoctorMessage::AccessNotInGroup, v);
            }
            continue;
        }
        // Reached when none of the cases above explains the refusal.
        const char *v[] = {"user", user,    "node",    c.node, "how", how,    "owner",
                           owner,  "group", groupText, "mode", mode,  nullptr};
        run.report(DoctorMessage::AccessDenied, v);
    }
}

// ---- rule ---------------------------------------------------------------------------------------

void checkRule(DoctorRun &run)
{
    RuleState &s = ruleState();
    // No file bears the rule's name in any directory.
    if (s.path[0] == '\0') {
        run.report(DoctorMessage::RuleMissing, nullptr);
        return;
    }
    // The file is there but its content could not be read, so nothing is said about its models.
    if (!s.seen) {
        const char *v[] = {"rule", s.path, "error", readWhat(ReadResult::kFailed, s.error), nullptr};
        run.report(DoctorMessage::RuleNotSeen, v);
        return;
    }
    bool complete = true;
    // Every model missing from the rule gets its own line, and then no per-node check is made.
    for (int m = 0; m < NEMBREL_CAMERA_MODEL_COUNT; ++m) {
        if (!s.hasModel[m]) {
            complete = false;
            char id[16];
            idText(nembrel_camera_models[m].vendor, nembrel_camera_models[m].product, id, sizeof id);
            const char *v[] = {"rule", s.path, "model", nembrel_camera_models[m].title, "id", id, nullptr};
            run.report(DoctorMessage::RuleLacksModel, v);
        }
    }
    if (!complete) {
        return;
    }
    bool any = false;
    for (int i = 0; i < run.cameraCount; ++i) {
        const DoctorRun::Camera &c = run.cameras[i];
        if (!c.nodeOk) {
            continue;
        }
        any = true;
        // Asks udev's record for the node's major:minor whether it carries the uaccess tag.
        UdevRecord r = udevRecord(c.major, c.minor, "uaccess");
        const char *v[] = {"rule", s.path, "node", c.node, "what", readWhat(r.read, 0), nullptr};
        // No readable record gives RuleNoRecord. Otherwise the tag decides between applied and not
        // applied.
        run.report(r.read != ReadResult::kOk ? DoctorMessage::RuleNoRecord
                   : r.tagged                ? DoctorMessage::RuleApplied
                                             : DoctorMessage::RuleNotApplied,
                   v);
    }
    // The rule is complete, but no camera reached a usable node to check it against.
    if (!any) {
        const char *v[] = {"rule", s.path, nullptr};
        run.report(DoctorMessage::RuleInstalled, v);
    }
}

// ---- discovery ----------------------------------------------------------------------------------

void checkDiscovery(DoctorRun &run)
{
    const HidLayer *hid = hidLayer();
    if (hid == nullptr) {
        const char *v[] = {"what", "its reason is on stderr", nullptr};
        run.report(DoctorMessage::DiscoveryNoHidLayer, v);
        return;
    }
    // In hidapi, vendor and product ids of 0 enumerate every HID device. The list stays owned by
    // the HID layer until freeEnumeration.
    hid_device_info *list = hid->enumerate(0, 0);
    Discovery found = discoverCamera(list);
    int count = 0;
    const hid_device_info *passedOver = nullptr;
    for (const hid_device_info *d = list; d != nullptr; d = d->next) {
        ++count;
        CameraModel m = cameraIdentity(d);
        // Records the first entry that is a camera but sits on a usage page usablePage refuses. It
        // explains an empty choice when no entry was chosen.
        if (passedOver == nullptr && m != kNotCamera && !usablePage(m, d->usage_page)) {
            passedOver = d;
        }
    }
    char countText[16];
    std::snprintf(countText, sizeof countText, "%d", count);
    // The branches go in order: an empty list, then a chosen entry, then a camera passed over for
    // its page, then no camera at all.
    if (list == nullptr) {
        run.report(DoctorMessage::DiscoveryNoDevices, nullptr);
    } else if (found.entry != nullptr) {
        char entry[16];
        char order[16];
        char path[printableRoom(PATH_MAX)];
        std::snprintf(entry, sizeof entry, "%d", found.position);
        std::snprintf(order, sizeof order, "%d", orderNumber(found));
        // found.entry->path is copied through printable here, before the list is freed below.
        const char *v[] = {"entry", entry,
                           "count", countText,
                           "path",  printable(found.entry->path, path, sizeof path),
                           "model", modelName(found.model),
                           "order", order,
                           nullptr};
        run.report(DoctorMessage::DiscoveryChosen, v);
    } else if (passedOver != nullptr) {
        char page[16];
        char path[printableRoom(PATH_MAX)];
        std::snprintf(page, sizeof page, "0x%04x", passedOver->usage_page);
        const char *v[] = {"path",  printable(passedOver->path, path, sizeof path),
                           "model", modelName(cameraIdentity(passedOver)),
                           "page",  page,
                           nullptr};
        run.report(DoctorMessage::DiscoveryPassedOver, v);
    } else {
        const char *v[] = {"count", countText, nullptr};
        run.report(DoctorMessage::DiscoveryNoCamera, v);
    }
    // Freed last, because found.entry and passedOver point into the list.
    hid->freeEnumeration(list);
}

// ---- log ----------------------------------------------------------------------------------------

void checkLog(DoctorRun &run)
{
    // The library opens its log by this name in the host's working directory.
    constexpr const char *kLogName = "HIDWrapperJ.log";
    char path[PATH_MAX];
    char shownDir[printableRoom(PATH_MAX)];
    char cwd[PATH_MAX];
    // A null logDir means no folder was given; the log's name is then left relative, as the
    // library opens it.
    const char *dir = run.logDir();
    bool tooLong = false;
    if (dir == nullptr) {
        std::snprintf(path, sizeof path, "%s", kLogName);
        // The directory is only shown; the relative path is what is tested.
        dir = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "the working directory";
    } else {
        // With a folder given, the path is the folder joined to the log's name.
        int w = std::snprintf(path, sizeof path, "%s/%s", dir, kLogName);
        // A shortened path names another file: the log is not looked up by it.
        tooLong = w < 0 || static_cast<size_t>(w) >= sizeof path;
    }
    printable(dir, shownDir, sizeof shownDir);
    char file[printableRoom(PATH_MAX) + 32];
    size_t dirLen = std::strlen(shownDir);
    // A '/' is added only when the shown folder does not end in one, so "/tmp" and "/tmp/" both
    // show "/tmp/HIDWrapperJ.log".
    std::snprintf(file, sizeof file, "%s%s%s", shownDir, dirLen > 0 && shownDir[dirLen - 1] == '/' ? "" : "/",
                  kLogName);
    struct stat st;
    // Looked up before logFileWouldOpen is asked, so "how" tells whether the file was already
    // there.
    bool existed = !tooLong && fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
    char problem[kLogProblemSize];
    LogProblem code = LogProblem::None;
    if (tooLong) {
        std::snprintf(problem, sizeof problem, "%s: %s", kLogName, std::strerror(ENAMETOOLONG));
        code = LogProblem::NameTooLong;
    } else if (logFileWouldOpen(path, problem, sizeof problem, &code)) {
        const char *v[] = {"file", file, "how",
                           existed ? "it is there, and would be appended to" : "it would be created", nullptr};
        run.report(DoctorMessage::LogOk, v);
        return;
    }
    char shown[printableRoom(kLogProblemSize)];
    char reason[sizeof shown + 64];
    // The reason joins the problem text and its code's name.
    std::snprintf(reason, sizeof reason, "%s (%s)", printable(problem, shown, sizeof shown), logProblemName(code));
    DoctorMessage message = DoctorMessage::LogFailed;
    // Problems about whose file this is map to LogNotOurs, and a missing or unusable folder maps
    // to LogNoFolder. Any other code stays LogFailed.
    switch (code) {
    case LogProblem::NoAccess:
        message = DoctorMessage::LogNoAccess;
        break;
    case LogProblem::NotRegularFile:
    case LogProblem::HardLinked:
    case LogProblem::OthersSymlink:
    case LogProblem::TooManySymlinks:
    case LogProblem::SymlinkNotFollowed:
    case LogProblem::Replaced:
    case LogProblem::CreatedMeanwhile:
        message = DoctorMessage::LogNotOurs;
        break;
    case LogProblem::Missing:
    case LogProblem::NotADirectory:
    case LogProblem::NameTooLong:
        message = DoctorMessage::LogNoFolder;
        break;
    default:
        break;
    }
    const char *v[] = {"file", file, "reason", reason, "dir", shownDir, nullptr};
    run.report(message, v);
}

// ---- files --------------------------------------------------------------------------------------

// "1.1.0" of "1:1.1.0-2": what the tool's own version is compared with.
void upstream(const char *version, char *out, size_t n)
{
    // An epoch before ':' and a revision after the last '-' are dropped, so "2:3.0-4" gives "3.0"
    // and "1.1.0" stays whole. The result is capped at 127 bytes.
    const char *colon = std::strchr(version, ':');
    const char *start = colon != nullptr ? colon + 1 : version;
    const char *dash = std::strrchr(start, '-');
    size_t len = dash != nullptr ? static_cast<size_t>(dash - start) : std::strlen(start);
    std::snprintf(out, n, "%.*s", static_cast<int>(len < 127 ? len : 127), start);
}

void checkFiles(DoctorRun &run)
{
    char exe[PATH_MAX];
    // readlink writes no NUL. On failure exe is left empty, and the package database is then asked
    // about an empty path.
    ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[len > 0 ? len : 0] = '\0';
    char toolVersion[128] = "";
    // The tool counts as packaged only if the package owns the running file and its version could
    // be read.
    bool toolPackaged =
        packageOwns("nembrel-camera", exe) && packageVersion("nembrel-camera", toolVersion, sizeof toolVersion);
    // The database's texts are shown escaped, as any other read.
    char shownToolVersion[printableRoom(sizeof toolVersion)];
    printable(toolVersion, shownToolVersion, sizeof shownToolVersion);
    struct File {
        const char *role;
        const char *path;
        const char *package;
    } files[] = {
        {"the camera library", libraryFile(ToolLibrary::kCamera), "libnembrel-jni"},
        {"the version library", libraryFile(ToolLibrary::kVersion), "libnembrel-jni"},
        {"the camera library's hidapi", kToolPaths.hid[0] == '/' ? kToolPaths.hid : "", "libnembrel-jni"},
        {"the host classes' jar", kToolPaths.jar, "libnembrel-java"},
    };
    for (const File &f : files) {
        // An empty path means there is no file of its own to check.
        if (f.path[0] == '\0') {
            continue; // the system's hidapi by name, or no jar in this build
        }
        char shown[printableRoom(PATH_MAX)];
        printable(f.path, shown, sizeof shown);
        char full[PATH_MAX];
        struct stat st;
        // The jar has its own missing-file message, chosen by its package name.
        bool jar = std::strcmp(f.package, "libnembrel-java") == 0;
        // Flag 0 follows links, so a link to an existing file counts as present.
        if (!underRoot(f.path, full, sizeof full) || fstatat(AT_FDCWD, full, &st, 0) != 0) {
            const char *v[] = {"role", f.role, "file", shown, "package", f.package, nullptr};
            run.report(jar ? DoctorMessage::FileJarMissing : DoctorMessage::FileMissing, v);
            continue;
        }
        char resolved[PATH_MAX];
        char why[2 * PATH_MAX];
        // A refusal carries its why text into FileRefused.
        if (!trustedLibraryPath(full, resolved, sizeof resolved, why, sizeof why)) {
            char shownWhy[printableRoom(2 * PATH_MAX)];
            const char *v[] = {"role",    f.role,    "file", shown, "why", printable(why, shownWhy, sizeof shownWhy),
                               "package", f.package, nullptr};
            run.report(DoctorMessage::FileRefused, v);
            continue;
        }
        char version[128];
        char origin[printableRoom(sizeof version) + 64];
        // A file owned by its package must have the same upstream version as the tool; the full
        // package version is what is shown.
        if (packageOwns(f.package, f.path) && packageVersion(f.package, version, sizeof version)) {
            char up[128];
            upstream(version, up, sizeof up);
            char shownVersion[printableRoom(sizeof version)];
            printable(version, shownVersion, sizeof shownVersion);
            if (std::strcmp(up, NEMBREL_VERSION) != 0) {
                const char *v[] = {"role",    f.role,       "file", shown,           "package", f.package,
                                   "version", shownVersion, "tool", NEMBREL_VERSION, nullptr};
                run.report(DoctorMessage::FileOtherVersion, v);
                continue;
            }
            std::snprintf(origin, sizeof origin, "package %s %s", f.package, shownVersion);
        } else if (toolPackaged) {
            const char *v[] = {"role", f.role, "file", shown, "tool", shownToolVersion, "package", f.package, nullptr};
            run.report(DoctorMessage::FileNotPackaged, v);
            continue;
        } else {
            // Neither came from a package; the file is taken as part of the tool's own install.
            std::snprintf(origin, sizeof origin, "not from a package, as the tool (version %s)", NEMBREL_VERSION);
        }
        const char *v[] = {"role", f.role, "file", shown, "origin", origin, nullptr};
        run.report(DoctorMessage::FileOk, v);
    }
    // Folders a Java runtime looks in for a JNI library (its default java.library.path), where
    // a copy of another install would be loaded by a host that names no file.
    static const char *const kJniDirs[] = {"/usr/java/packages/lib",
                                           "/usr/lib/x86_64-linux-gnu/jni",
                                           "/usr/lib/aarch64-linux-gnu/jni",
                                           "/usr/lib/jni",
                                           "/usr/lib64",
                                           "/lib64",
                                           "/usr/lib",
                                           "/lib",
                                           "/usr/local/lib"};
    static const ToolLibrary kJni[] = {ToolLibrary::kCamera, ToolLibrary::kVersion};
    for (ToolLibrary which : kJni) {
        const char *expected = libraryFile(which);
        const char *slash = std::strrchr(expected, '/');
        const char *name = slash != nullptr ? slash + 1 : expected;
        char full[PATH_MAX];
        struct stat want;
        // The expected library is identified by device and inode, so a link or hard link to it in
        // a JNI folder is not a copy. If it cannot be stat'ed, every file by its name in those
        // folders is reported.
        bool known = underRoot(expected, full, sizeof full) && stat(full, &want) == 0;
        for (const char *dir : kJniDirs) {
            char other[PATH_MAX];
            char fullOther[PATH_MAX];
            struct stat st;
            std::snprintf(other, sizeof other, "%s/%s", dir, name);
            // stat follows links, so a link elsewhere that resolves to the expected file is
            // skipped as the same file.
            if (!underRoot(other, fullOther, sizeof fullOther) || stat(fullOther, &st) != 0 ||
                (known && st.st_dev == want.st_dev && st.st_ino == want.st_ino)) {
                continue;
            }
            char shownName[printableRoom(NAME_MAX)];
            char shownExpected[printableRoom(PATH_MAX)];
            const char *v[] = {"name",     printable(name, shownName, sizeof shownName),
                               "file",     other,
                               "expected", printable(expected, shownExpected, sizeof shownExpected),
                               nullptr};
            run.report(DoctorMessage::FileShadow, v);
        }
    }
}

} // namespace

// Each row pairs a check's name, its description and its function. checkAccess asks ruleState
// itself, so it does not rely on the rule row running first.
const DoctorCheck kDoctorChecks[] = {
    {"usb", "each known camera model's USB ids on the bus (/sys/bus/usb/devices; nothing is opened)", checkUsb},
    {"hid", "each camera's HID interface, its driver and its hidraw node in /dev", checkHid},
    {"access", "the node's owner, group, mode and ACL against this user's groups and seat session", checkAccess},
    {"rule", "the udev rule 70-nembrel-camera.rules that udev reads, and whether it was applied to the node",
     checkRule},
    {"discovery", "the HID layer's list: which entry discovery would choose, and what init() would return",
     checkDiscovery},
    {"log", "the working directory (or --log-dir): whether the library could write its log HIDWrapperJ.log there",
     checkLog},
    {"files", "the libraries and the jar the tool and the host load, their versions, and whether they are one install",
     checkFiles},
};
// Worked out from the array, so adding or removing a row needs no other change.
const size_t kDoctorCheckCount = sizeof kDoctorChecks / sizeof kDoctorChecks[0];
