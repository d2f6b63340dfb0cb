/* The cameras' protocol over HID, named once: the command bytes the library sends, the bits of
 * the status byte it reads, and the masks it builds commands with. The library, the camera model
 * that the simulated and real-stack cameras play, and the real-stack driver use these names; what
 * differs between models (report lengths, which power-off command) is in the table of models.
 *
 * Every report the library writes is unnumbered: byte 0 is the report ID 0, the command follows.
 * Every input report the camera sends starts with the status byte.
 */
#ifndef NEMBREL_PROTOCOL_H
#define NEMBREL_PROTOCOL_H

enum {
    kReportId = 0x00,
    /* A report of the report ID and the command byte alone. */
    kShortReportLength = 2,

    /* Status bits of byte 0 of every input report. */
    kStatusPower = 0x01,
    kStatusExtended = 0x02,
    kStatusZoom = 0x04,
    kStatusFreezed = 0x08,
    kStatusLight = 0x10,

    /* The usage page of the cameras' vendor-defined collection, the one discovery looks for. */
    kCameraUsagePage = 0xFF00,

    /* Commands with a fixed code. */
    kCmdPowerOn = 0x01,
    /* The two power-off commands stay two: release (on unselect, and setPowerOff of a model
     * whose record says POWER_OFF release) and setPowerOff of a model whose record says off send
     * different codes, and a camera may tell a power-off before release from a plain one. */
    kCmdRelease = 0x02,
    kCmdPowerOff = 0x00,
    /* Extended mode: the camera comes up with power, extended mode and light (0x13). */
    kCmdExtended = 0x13,
    kCmdFreeze = 0x04,
    kCmdUnfreeze = 0x08,
    kCmdSave = 0x40,

    /* The toggles send the status byte back as a command word, one bit changed: on sets the
     * bit; off keeps only the bits the camera reads in a word (the light's: power, extended,
     * zoom, freeze; the zoom's: power, extended, freeze, light). */
    kLightOffMask = 0x0F,
    kZoomOffMask = 0x1B,

    /* What the camera takes from any other command byte as its new state word (power changes
     * only by the power commands). */
    kStateWordMask = 0x1E,
    /* The first byte of the save notice (the rest is zeros). */
    kNoticeByte = 0xA5,
};

#endif
