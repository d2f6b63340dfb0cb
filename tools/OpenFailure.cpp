/*
 * Turns a failed open, or a discovery that found no camera, into text a person can act on.
 * checkNode records what stat() and access() say about a device node, and explainOpenFailure picks
 * one of three messages from that record. countHidrawNodes counts the hidraw entries of a
 * directory. explainNoCamera uses that count and the model table to say what was looked for and
 * what to run next; reportNoCamera prints that text and skips the /dev scan when the camera is
 * simulated. Each writer returns at once when n is 0; otherwise snprintf keeps out terminated and
 * cuts long text.
 */
#include "OpenFailure.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CameraModels.h"
#include "Simulate.h"

NodeCheck checkNode(const char *path)
{
    NodeCheck c;
    struct stat st;
    // On a null path or a failed stat() the default record (exists false) comes back, which
    // explainOpenFailure reports as a missing node.
    if (path == nullptr || stat(path, &st) != 0) {
        return c;
    }
    c.exists = true;
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits,
    // so a character device with st_mode 020660 prints as 660 under %03o.
    c.mode = st.st_mode & 07777;
    c.uid = st.st_uid;
    c.gid = st.st_gid;
    // Both rights are asked at once, so lacking either one gives false; access() judges by the
    // real uid and gid.
    c.readWrite = access(path, R_OK | W_OK) == 0;
    return c;
}

void explainOpenFailure(const char *path, const NodeCheck &check, const char *hidError,
                        const char *udevRule, char *out, size_t n)
{
    // snprintf with a size of 0 would write no terminator, so out is left untouched.
    if (n == 0) {
        return;
    }
    const char *p = path != nullptr ? path : "(no path)";
    const char *why = hidError != nullptr && hidError[0] != '\0' ? hidError : "no reason given";
    // The order matters: a missing node is reported first, then missing rights, and only a node
    // that is there and usable blames another holder; hidError appears in the first and last cases
    // only.
    if (!check.exists) {
        std::snprintf(out, n,
                      "The device node %s does not exist (the HID layer said: %s).\n"
                      "The camera may have been unplugged, or its node was removed; plug it in "
                      "again and run 'nembrel-camera list'.",
                      p, why);
    } else if (!check.readWrite) {
        std::snprintf(out, n,
                      "You may not read and write %s (mode %03o, owner uid %u, group gid %u).\n"
                      "Install the udev rule %s, which gives the user at the seat access "
                      "(TAG+=\"uaccess\"), then run 'udevadm control --reload && udevadm trigger' "
                      "as root and plug the camera in again.",
                      p, check.mode, check.uid, check.gid, udevRule);
    } else {
        std::snprintf(out, n,
                      "%s is there and you may read and write it, yet it did not open (the HID "
                      "layer said: %s).\n"
                      "Another program may hold the camera; close it, or plug the camera in again.",
                      p, why);
    }
}

int countHidrawNodes(const char *devDir)
{
    DIR *d = opendir(devDir);
    if (d == nullptr) {
        return -1;
    }
    int count = 0;
    // Any entry whose name begins with "hidraw" counts. "." and ".." never match, and -1 comes
    // only from a failed opendir().
    while (const dirent *e = readdir(d)) {
        count += std::strncmp(e->d_name, "hidraw", 6) == 0 ? 1 : 0;
    }
    closedir(d);
    return count;
}

void explainNoCamera(int order, int hidrawNodes, char *out, size_t n)
{
    if (n == 0) {
        return;
    }
    const char *what = order == 0 ? "the HID layer lists no device at all"
                                  : "none of the HID devices is a camera the library would choose";
    // Only a count of exactly 0 adds the hint; -1 (not looked at, or unreadable) and any positive
    // count add nothing.
    const char *system = hidrawNodes == 0
                             ? "\nThis system shows no /dev/hidraw* node at all: in a container or a virtual "
                               "machine, pass the camera's USB device through; on a machine of its own, "
                               "check that the kernel's hid and usbhid modules are loaded."
                             : "";
    // Every model of the table: "a <title> camera (USB id <vendor>:<product>) or ...", and their
    // ids for lsusb, "<vendor>:<product> or ...".
    char models[512] = "";
    char ids[256] = "";
    size_t usedModels = 0;
    size_t usedIds = 0;
    for (int i = 0; i < NEMBREL_CAMERA_MODEL_COUNT; ++i) {
        const nembrel_camera_model &m = nembrel_camera_models[i];
        // With three models this gives "a X, a Y or a Z": no separator before the first, " or "
        // before the last and ", " between the others.
        const char *sep = i == 0 ? "" : i + 1 == NEMBREL_CAMERA_MODEL_COUNT ? " or " : ", ";
        // "an" before a title that starts with a vowel ("an Extra camera").
        const char *article = std::strchr("AEIOU", m.title[0]) != nullptr ? "an" : "a";
        int w = std::snprintf(models + usedModels, sizeof models - usedModels, "%s%s %s camera (USB id %04x:%04x)", sep,
                              article, m.title, m.vendor, m.product);
        // snprintf returns the length it wanted, not what it wrote, so used is capped at the last
        // byte. For example, used 500 plus w 30 becomes 511, and later writes get one byte of
        // room, which holds just the terminator: the list is cut instead of overrunning.
        usedModels = w < 0 ? usedModels : std::min(sizeof models - 1, usedModels + static_cast<size_t>(w));
        w = std::snprintf(ids + usedIds, sizeof ids - usedIds, "%s%04x:%04x", sep, m.vendor, m.product);
        usedIds = w < 0 ? usedIds : std::min(sizeof ids - 1, usedIds + static_cast<size_t>(w));
    }
    std::snprintf(out, n,
                  "No camera: %s. The library looks for %s.%s\n"
                  "Next: 'lsusb' (package usbutils) shows whether the camera is on the USB bus at all (look for %s; "
                  "if it is missing, try another cable or port); 'nembrel-camera list' "
                  "shows what the HID layer sees and why no entry was chosen.",
                  what, models, system, ids);
}

void reportNoCamera(int order)
{
    char text[1024];
    // A simulated camera passes -1, so the hardware hint about missing hidraw nodes never appears
    // for it.
    explainNoCamera(order, simulatedModel() != nullptr ? -1 : countHidrawNodes("/dev"), text, sizeof text);
    std::printf("%s\n", text);
}
