// FROZEN: every text the camera library writes to its log, blanks, odd spellings and all. Never
// tidy one: stored logs, the host's support staff and the tools that read the log match these
// lines byte for byte (docs/frozen.md says why each odd one stays, and which tests fail when one
// changes). They are macros so that each stays a string literal the compiler checks against its
// arguments. The lines that name a model are in that model's record (cmake/CameraModels.cmake).
#ifndef NEMBREL_FROZEN_LOG_TEXTS_H
#define NEMBREL_FROZEN_LOG_TEXTS_H

// The log file, in the process's working directory, and its first line after each opening.
#define NEMBREL_LOG_FILE_NAME "HIDWrapperJ.log"
#define NEMBREL_LOG_BANNER "------ INIT ------------------------ INIT -------"
// Where hidapi gives no error or manufacturer text.
#define NEMBREL_LOG_NO_TEXT "(null)"

// Discovery. The version is the one the host's support staff know the library by; the system
// line says MacOS on every platform (the three numbers are the running system's).
#define NEMBREL_LOG_INIT_ENTRY "CHIDWrapperJ: Init() ..."
#define NEMBREL_LOG_VERSION_FORMAT "libNembrel: %s"
#define NEMBREL_LOG_VERSION "version 1.1 20200409"
#define NEMBREL_LOG_OS_FORMAT "libNembrel: MacOS %d.%d.%d"
#define NEMBREL_LOG_ENUMERATING "..enumerating..."
#define NEMBREL_LOG_NO_DEVICES "No devices (or Could not enumerate devices?)"

// The status byte.
#define NEMBREL_LOG_STATUS_NOT_CONNECTED "  getStatus()   - device NOT connected!"
#define NEMBREL_LOG_STATUS_COUNT "  getStatus()    #status bytes: %d"
#define NEMBREL_LOG_STATUS_BYTE "  getStatus()    ... Status byte from camera= 0x%02x"
#define NEMBREL_LOG_LIGHT_IS_ON "  statusLight()  ... Light is ON"
#define NEMBREL_LOG_LIGHT_IS_OFF "  statusLight()  ... Light is OFF"

// Connection.
#define NEMBREL_LOG_SELECT_ENTRY "CHIDWrapperJ::selHIDDevice() entry"
#define NEMBREL_LOG_DEV_PATH "dev path= %s"
#define NEMBREL_LOG_CANNOT_CONNECT "   Could not connect to camera HID port!"
#define NEMBREL_LOG_CONNECTED "    Connected to HID port."
#define NEMBREL_LOG_OPEN_ENTRY "CHIDWrapperJ::openDevice() -  Set power on"
#define NEMBREL_LOG_OPEN_EXTENDED " -  Set extended mode on"
#define NEMBREL_LOG_POWER_ON_ENTRY "CHIDWrapperJ::setPowerOn()  entry"
#define NEMBREL_LOG_POWER_ON_NOT_CONNECTED "setPowerOn() - Device NOT connected"
#define NEMBREL_LOG_POWER_ON_NO_MODEL " PROBLEM camera not detected correctly!?"
#define NEMBREL_LOG_POWER_ON_WRITE "Write 'Power on'"
#define NEMBREL_LOG_POWER_ON_WRITTEN_DEBUG "(debug) Written. Read status ..."
#define NEMBREL_LOG_POWER_ON_WRITTEN "POWER on written."
#define NEMBREL_LOG_POWER_ON_FAILED "  setPowerOn()   ... Write FAILED!"
// Its line feed belongs to the text: the log shows an empty line after it.
#define NEMBREL_LOG_POWER_ON_REOPEN_FAILED "unable to open device\n"
#define NEMBREL_LOG_POWER_ON_READ_STATUS "  setPowerOn() - Read status"
#define NEMBREL_LOG_POWER_ON_READ_FAILED "  setPowerOn() - Unable to read buffer"
#define NEMBREL_LOG_POWER_ON_READ "  setPowerOn() - Buffer read."
#define NEMBREL_LOG_POWER_ON_NO_STATUS "  setPowerOn() - Could not read HID status!"
#define NEMBREL_LOG_POWER_ON_NEW_STATUS "setPowerOn() - NewStatus : 0x%02x"
// Ends in a blank.
#define NEMBREL_LOG_EXTENDED_ENTRY "setExtended()  ... "
#define NEMBREL_LOG_EXTENDED_NOT_CONNECTED "setExtended() - Device not connected"
#define NEMBREL_LOG_EXTENDED_WRITE "setExtended()  ... Write 'Extended Mode' 0x13."
#define NEMBREL_LOG_EXTENDED_FAILED "  setExtended()  ... Write FAILED! Error reported was: %s"
#define NEMBREL_LOG_EXTENDED_WRITTEN "  setExtended()  ... Write OK... Read status..."
#define NEMBREL_LOG_EXTENDED_NO_STATUS "setExtended() - Could not read HID status!"
#define NEMBREL_LOG_EXTENDED_NEW_STATUS "setExtended() - newStatus : 0x%02x"

// Release. "sreources" and the two blanks before "and" are the line as stored logs have it.
#define NEMBREL_LOG_UNSELECT_ENTRY "CHIDWrapperJ::unselectHIDDevice()... power off  and release sreources"
#define NEMBREL_LOG_UNSELECT_WRITE "  unselectHIDDevice()... HID_write"
#define NEMBREL_LOG_UNSELECT_FAILED "  Write FAILED (Power Off)! Error reported was: %s"
#define NEMBREL_LOG_UNSELECT_CLOSE "  unselectHIDDevice()... hid_close_PM"
#define NEMBREL_LOG_UNSELECT_END "  unselectHIDDevice() end"
#define NEMBREL_LOG_UNSELECT_NOT_CONNECTED "  unselectHIDDevice()... device not connected(?). Device NOT released."
#define NEMBREL_LOG_CLOSE_FAILED "  FAILED to close hid_close/close_PM. Error reported was: %s"
#define NEMBREL_LOG_UNLOAD_ENTRY "CHIDWrapperJ::unloadHID() entry"
#define NEMBREL_LOG_UNLOADED "  ... device unloaded"
#define NEMBREL_LOG_CLOSE_LOGFILE "Close logfile."

// Commands. The light's on/off formats spell the command byte in capitals, the zoom's not; the
// zoom's on line has two blanks before "Curr".
#define NEMBREL_LOG_SERIAL_ENTRY "  getSerialNumber ..."
#define NEMBREL_LOG_SERIAL_OK "  OK"
#define NEMBREL_LOG_LIGHT_ENTRY "toggleLight()  ... "
#define NEMBREL_LOG_LIGHT_OFF "  toggleLight()  ... Write Light off (0x%02X). Curr Status = 0x%02x"
#define NEMBREL_LOG_LIGHT_ON "  toggleLight()  ... Write Light On (0x%02X). Curr Status = 0x%02x"
#define NEMBREL_LOG_LIGHT_READ_STATUS "  toggleLight()  ... Read status"
#define NEMBREL_LOG_LIGHT_NO_STATUS "toggleLight() - Could not read HID status!"
#define NEMBREL_LOG_LIGHT_NEW_STATUS "toggleLight()  - New status : 0x%02x"
#define NEMBREL_LOG_ZOOM_ENTRY "  toggleZoom() ..."
#define NEMBREL_LOG_ZOOM_OFF "...  Write Zoom off (0x%02x). Curr Status = 0x%02x"
#define NEMBREL_LOG_ZOOM_ON "...  Write Zoom on (0x%02x).  Curr Status = 0x%02x"
#define NEMBREL_LOG_ZOOM_NO_STATUS "toggleZoom() - Could not read HID status!"
#define NEMBREL_LOG_ZOOM_NEW_STATUS "toggleZoom() - New status : 0x%02x"
#define NEMBREL_LOG_TOGGLE_FAILED "  Write FAILED! Error reported was: %s"
// Its "\r\n" belongs to the text: the log shows a carriage return and an empty line after it.
#define NEMBREL_LOG_RESUME_FAILED "  resume() ... Write FAILED! Error reported was: %s\r\n"
#define NEMBREL_LOG_FREEZE_ENTRY "setFreeze   ..."
#define NEMBREL_LOG_UNFREEZE_ENTRY "setUnfreeze   ..."
#define NEMBREL_LOG_SAVE_ENTRY "setSave   ..."
#define NEMBREL_LOG_FIXED_CODE_FAILED " - FAILED"
#define NEMBREL_LOG_POWER_OFF_ENTRY "setPowerOff()   ..."
#define NEMBREL_LOG_POWER_OFF_FAILED "setPowerOff(): - write FAILED"

// Lines of this library's own, for what it refuses rather than crash on; kept as stable as the
// rest, since the expected logs hold them.
#define NEMBREL_LOG_NO_CAMERA_CHOSEN "   No camera chosen by init(): could not connect to camera HID port!"
#define NEMBREL_LOG_NO_PATH "(none)"

#endif
