// The whole-session and single-call scripts of realstack-driver (realstack/cases): the host's
// calls with the camera there, pulled out, or seen through hidapi's libusb backend.
#include "session-table.h"

namespace realstack {

namespace {

// nembrel-camera built on hidapi's libusb backend, with the case's model's gadget attached. That
// backend reads no report descriptor (it would have to take the interface from usbhid), so it
// gives usage page 0, and discovery passes the camera over: list says why, and the library's
// init gives -1. The tool runs in a directory of its own, for its library's log.
void libusbTool(const std::string &tool, const nembrel_camera_model &model)
{
    std::string text;
    expectEq(runTool(tool + " list", "libusb list|", &text), 3, "exit code of list (no camera to choose)");
    expectText(text,
               {std::string(model.title) + " camera ids, but usage page 0: passed over by discovery",
                "none of them a camera that discovery would choose", "the HID layer reports no usage page for it"},
               "list");
    text.clear();
    mkdir("libusb", 0755);
    expectEq(runTool("cd libusb && " + tool + " status", "libusb status|", &text), 3, "exit code of status");
    expectText(text, {"-1  HID devices, but no " NEMBREL_CAMERA_TITLES_OR " camera among them"}, "status (init)");
    char noCamera[128];
    snprintf(noCamera, sizeof noCamera, NEMBREL_LOG_NO_CAMERA, 1);
    bool found = false;
    for (const std::string &l : logTexts("libusb/HIDWrapperJ.log")) {
        printf("libusb log| %s\n", l.c_str());
        found = found || l == noCamera;
    }
    check(found, "the libusb library's log says \"%s\"", noCamera);
}
} // namespace

void runSession(const Case &c, const std::string &cameraBinary, const std::string &libusbToolPath,
                const std::string &expectedDir)
{
    usb = c.transport == "usb";
    const nembrel_camera_model &model = *nembrel_camera_model_at(nembrel_camera_model_named(c.model.c_str()));
    bool full = model.bring_up == NEMBREL_BRING_UP_FULL;
    unsigned short vid = model.vendor;
    unsigned short pid = model.product;
    std::string powerOn = report(kCmdPowerOn, model.power_on_length);
    std::string release = report(kCmdRelease, model.release_length);
    // The one-byte commands, in the model's command report.
    auto command = [&model](int code) { return report(code, model.command_length); };

    Camera cam;
    cam.start(cameraBinary, c.model.c_str(), c.options);
    std::string path = waitForCamera(vid, pid, true, true);
    if (c.script == "libusb-tool") {
        libusbTool(libusbToolPath, model);
        check(cam.stop(), "camera ended cleanly");
        for (const std::string &l : readLines(cam.record)) {
            printf("camera| %s\n", l.c_str());
        }
        return;
    }

    expectEq(init(), 1 + model.order_offset, "init()");
    double t0 = now();
    expectEq(selectDevice(), 1, "selectDevice()");
    Lines camWrites;
    char serial[16] = "";
    if (c.script == "whole-session") {
        // The host's calls after selecting, each with its result in a whole session.
        for (size_t i = kAfterSelect; i < kSessionCalls; ++i) {
            long whole = kSession[i].whole == kWritten ? long{model.command_length} : kSession[i].whole;
            expectEq(kSession[i].call(), whole, kHostSession[i].name);
        }
        // Brought up fully, the camera is in extended mode (power, extended, light) for the toggles:
        // light off, then zoom on; powered on alone, the library last read the status of the
        // camera asleep (0), then of it powered.
        const int lightOff = kCmdExtended & kLightOffMask;
        const int zoomOn = lightOff | kStatusZoom;
        camWrites = full ? Lines{powerOn,
                                 command(kCmdExtended),
                                 command(lightOff),
                                 command(zoomOn),
                                 command(kCmdFreeze),
                                 command(kCmdUnfreeze),
                                 command(kCmdSave),
                                 command(zoomOn | kStatusFreezed),
                                 release}
                         : Lines{powerOn,
                                 command(kStatusLight),
                                 command(kStatusZoom),
                                 command(kCmdFreeze),
                                 command(kCmdUnfreeze),
                                 command(kCmdSave),
                                 command(kStatusPower | kStatusFreezed),
                                 release};
    } else if (c.script == "power-light-release") {
        // Without an OUT endpoint the gadget side keeps one SET_REPORT at a time: a second one
        // that arrives before the camera has read the first replaces it (freeze, unfreeze and
        // save follow each other without an answer in between). A camera handles each control
        // request as it comes, so this case sends only commands that the library waits on.
        expectEq(openDevice(), 1, "openDevice()");
        expectEq(toggleLight(), long{model.command_length}, "toggleLight()");
        expectEq(unselect(), 0, "unselect()");
        camWrites = {powerOn, command(kStatusLight), release};
    } else if (c.script == "notice-dropped" || c.script == "notice-read") {
        // Power on queues 0x00 and 0x01 (not drained for Somia); save queues the 7-byte notice
        // and the status 0x01. With the 16-byte input report of the descriptor the kernel drops
        // the notice ("Event data for report 0 was too short (16 vs 7)"); with a 7-byte input
        // report declared (notice-read) it reaches the library, which rejects it with no line.
        bool notice = c.script == "notice-read";
        expectEq(openDevice(), 1, "openDevice()");
        jni("save", SAVE, 0);
        sleepMs(300);
        expectEq(getStatus(), 0, "getStatus() (power-on backlog)");
        expectEq(getStatus(), kStatusPower, "getStatus() (power-on backlog)");
        if (notice) {
            expectEq(getStatus(), -1, "getStatus() (the 7-byte notice, rejected)");
        }
        expectEq(getStatus(), kStatusPower, "getStatus() (status after save)");
        expectEq(getStatus(), -1, "getStatus() (nothing queued)");
        expectEq(unselect(), 0, "unselect()");
        camWrites = {powerOn, command(kCmdSave), release};
    } else if (c.script == "unplug-open") {
        // The camera is pulled out between selectDevice and openDevice.
        check(cam.stop(), "camera unplugged itself on SIGTERM");
        waitForCamera(vid, pid, false, false);
        check(access(path.c_str(), F_OK) != 0, "%s is gone", path.c_str());
        // No camera is open at the end, so openDevice gives its failure value 0 (the
        // simulated-camera tests expect the same).
        expectEq(openDevice(), 0, "openDevice()");
        expectEq(toggleLight(), 0, "toggleLight()");
        expectEq(toggleZoom(), 0, "toggleZoom()");
        jni("freeze", FREEZE, 0);
        jni("unfreeze", UNFREEZE, 0);
        jni("save", SAVE, 0);
        expectEq(resume(), 0, "resume()");
        expectEq(getStatus(), -1, "getStatus()");
        expectEq(getSerialNumber(serial, sizeof serial), 1, "getSerialNumber()");
        expectEq(unselect(), 0, "unselect()");
        camWrites = {};
    } else if (c.script == "unplug-commands") {
        // The camera answers power on, then is pulled out as the light command arrives.
        expectEq(openDevice(), 1, "openDevice()");
        expectEq(toggleLight(), long{model.command_length}, "toggleLight()");
        expectEq(toggleZoom(), 0, "toggleZoom()");
        jni("freeze", FREEZE, 1);
        jni("unfreeze", UNFREEZE, 1);
        jni("save", SAVE, 1);
        expectEq(resume(), 1, "resume()");
        expectEq(getStatus(), -1, "getStatus()");
        expectEq(unselect(), 0, "unselect()");
        expectEq(selectDevice(), 0, "selectDevice() after the release");
        camWrites = {powerOn, command(kStatusLight)};
    } else {
        check(false, "a script \"%s\" to run", c.script.c_str());
    }
    printf("  session took %.1f s\n", now() - t0);

    bool stopped = cam.stop();
    if (c.script != "unplug-open") {
        check(stopped, "camera ended cleanly");
    }
    expectLines(cam.writes(), camWrites, "reports the camera received");
    // uhid has no USB device behind it: hidapi gives an empty manufacturer text, which discovery
    // logs for the Panasonic model; a USB camera's comes from its string descriptor. The library
    // logs hid_error's text for a failed write: hidraw's for a USB device that is gone; what
    // uhid gives is not checked.
    expected::Values values = {
        {"PATH", path}, {"MAKER", usb ? model.title : ""}, {"ERROR", usb ? "No such device" : ""}};
    Lines want = expectedLog(expectedDir, "discovery-" + c.model, values);
    want = want + expectedLog(expectedDir, c.log, values);
    expectLines(logTexts(), want, "log lines");

    for (const std::string &l : readLines("HIDWrapperJ.log")) {
        printf("log| %s\n", l.c_str());
    }
    for (const std::string &l : readLines(cam.record)) {
        printf("camera| %s\n", l.c_str());
    }
}

} // namespace realstack
