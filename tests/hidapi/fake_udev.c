/* A stand-in for the part of libudev that hidapi's hid_enumerate() uses, showing one hidraw device
 * caught in the middle of its removal: udev's scan still lists it, but its HID parent's uevent
 * attribute can no longer be read (NULL), as for a camera unplugged between the scan and that
 * read. Linked into enumerate_probe ahead of the hidapi it loads, so hidapi's udev calls bind
 * here, with no device and no timing involved.
 *
 * FAKE_UDEV_SYSPATH names the device's sysfs folder (hidapi reads <it>/device/uevent itself
 * when it filters by vendor or product, and <it>/device/report_descriptor); without it, a folder
 * that does not exist. FAKE_UDEV_UEVENT, when set, is the HID parent's uevent: a device still
 * there, whose report descriptor hidapi then reads. */
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

struct udev;
struct udev_enumerate;
struct udev_list_entry;
struct udev_device;

/* Distinct objects for the distinct handles; only their addresses are used. */
static char context, enumeration, entry, raw_device, hid_device;

static const char *syspath(void)
{
    const char *p = getenv("FAKE_UDEV_SYSPATH");
    return p != NULL ? p : "/nonexistent/fake-udev/hidraw0";
}

struct udev *udev_new(void)
{
    return (struct udev *)&context;
}
struct udev *udev_unref(struct udev *u)
{
    (void)u;
    return NULL;
}
struct udev_enumerate *udev_enumerate_new(struct udev *u)
{
    (void)u;
    return (struct udev_enumerate *)&enumeration;
}
struct udev_enumerate *udev_enumerate_unref(struct udev_enumerate *e)
{
    (void)e;
    return NULL;
}
int udev_enumerate_add_match_subsystem(struct udev_enumerate *e, const char *s)
{
    (void)e;
    (void)s;
    return 0;
}
int udev_enumerate_scan_devices(struct udev_enumerate *e)
{
    (void)e;
    return 0;
}
struct udev_list_entry *udev_enumerate_get_list_entry(struct udev_enumerate *e)
{
    (void)e;
    return (struct udev_list_entry *)&entry;
}
struct udev_list_entry *udev_list_entry_get_next(struct udev_list_entry *l)
{
    (void)l;
    return NULL;
}
const char *udev_list_entry_get_name(struct udev_list_entry *l)
{
    (void)l;
    return syspath();
}
struct udev_device *udev_device_new_from_syspath(struct udev *u, const char *p)
{
    (void)u;
    (void)p;
    return (struct udev_device *)&raw_device;
}
struct udev_device *udev_device_unref(struct udev_device *d)
{
    (void)d;
    return NULL;
}
const char *udev_device_get_syspath(struct udev_device *d)
{
    (void)d;
    return syspath();
}
const char *udev_device_get_devnode(struct udev_device *d)
{
    (void)d;
    return "/dev/hidraw0";
}
struct udev_device *udev_device_get_parent_with_subsystem_devtype(struct udev_device *d, const char *subsystem,
                                                                  const char *devtype)
{
    (void)d;
    (void)devtype;
    /* The HID parent is still there; the USB device above it already gone. */
    return strcmp(subsystem, "hid") == 0 ? (struct udev_device *)&hid_device : NULL;
}
const char *udev_device_get_sysattr_value(struct udev_device *d, const char *name)
{
    if (d == (struct udev_device *)&hid_device && strcmp(name, "uevent") == 0) {
        return getenv("FAKE_UDEV_UEVENT");
    }
    return NULL; /* the device is gone: uevent, like every other attribute, cannot be read */
}
