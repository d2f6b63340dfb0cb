/* The hidapi the camera library calls, and the names it calls it by. Whatever calls, stands in
 * for or builds those functions includes this header instead of <hidapi.h>: the library, its own
 * hidapi (hid.c here, through the compiler's -include), the simulated camera, the tool, the tests
 * and the real-stack driver. It lives beside the hidapi it renames, so that this folder needs
 * nothing of the camera library's.
 *
 * The library ships its own build of hidapi's hidraw backend (Debian 12's 0.13.1 with the fix
 * for a device that goes away while the devices are listed), a private library whose functions
 * carry the prefix nembrel_: a host that loads another hidapi into the same process, even into
 * the global scope before us (as JNA does), can neither take our calls nor be given ours, and
 * the simulated camera, which defines these same names, still comes first when it is loaded
 * ahead of the library. Built with -DNEMBREL_SYSTEM_HIDAPI=ON (a system whose hidapi has that
 * fix: Debian 13, macOS), the names are hidapi's own and the system's library is linked. */
#ifndef NEMBREL_HIDAPI_H
#define NEMBREL_HIDAPI_H

#if defined(NEMBREL_PRIVATE_HIDAPI) && NEMBREL_PRIVATE_HIDAPI
#define hid_init nembrel_hid_init
#define hid_exit nembrel_hid_exit
#define hid_enumerate nembrel_hid_enumerate
#define hid_free_enumeration nembrel_hid_free_enumeration
#define hid_open nembrel_hid_open
#define hid_open_path nembrel_hid_open_path
#define hid_write nembrel_hid_write
#define hid_read_timeout nembrel_hid_read_timeout
#define hid_read nembrel_hid_read
#define hid_set_nonblocking nembrel_hid_set_nonblocking
#define hid_send_feature_report nembrel_hid_send_feature_report
#define hid_get_feature_report nembrel_hid_get_feature_report
#define hid_get_input_report nembrel_hid_get_input_report
#define hid_close nembrel_hid_close
#define hid_get_manufacturer_string nembrel_hid_get_manufacturer_string
#define hid_get_product_string nembrel_hid_get_product_string
#define hid_get_serial_number_string nembrel_hid_get_serial_number_string
#define hid_get_device_info nembrel_hid_get_device_info
#define hid_get_indexed_string nembrel_hid_get_indexed_string
#define hid_error nembrel_hid_error
#define hid_version nembrel_hid_version
#define hid_version_str nembrel_hid_version_str
#endif

#include <hidapi.h>

/* The name a function has in the loader's tables, for dlsym: NEMBREL_HID_SYMBOL(hid_enumerate). */
#define NEMBREL_HID_SYMBOL_TEXT(name) #name
#define NEMBREL_HID_SYMBOL(name) NEMBREL_HID_SYMBOL_TEXT(name)

#endif
