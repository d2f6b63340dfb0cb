// realstack-driver: the host's session through libNembrel.so's exports, on the real hidapi
// (hidraw backend) and the real kernel HID stack, against a camera on one of two transports:
// virtual-camera on /dev/uhid, or gadget-camera, a USB HID gadget on the dummy host controller.
//
//   realstack-driver CASE --camera VIRTUAL_CAMERA --gadget GADGET_CAMERA --data DIR
//                    [--libusb-tool TOOL] [--doctor-tool TOOL] [--doctor-preload LIB]
//
// DIR holds the list of cases (DIR/cases, realstack/cases in the sources: each case's
// transport, camera model, script of host calls, expected log and camera options) and the
// expected logs (DIR/expected, tests/camera/expected in the sources), and for the doctor cases
// the udev rule (DIR/70-nembrel-camera.rules), which --doctor-tool (nembrel-camera) looks for;
// --doctor-preload names realstack/unplug-at.c's library, which pulls the camera out mid-check.
//
// Runs in the directory where the library writes HIDWrapperJ.log (the library opens it when it
// is loaded, so the caller changes into a fresh directory first). It starts the camera as a
// child, waits for its hidraw node, runs the case, stops the camera, and checks the results of
// the exports, the reports that the camera received and the lines of the log. It prints one
// "ok"/"FAIL" line per check, the log and the camera's record, and last one line
// "REALSTACK PASS <case>" or "REALSTACK FAIL <case>".
//
// Each script is a part of its own (driver.h lists them); this file reads the case and runs it.
#include "driver.h"

using namespace realstack;

int main(int argc, char **argv)
{
    std::string camera, gadget, libusbTool, data, doctorTool, doctorPreload;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--camera") == 0) {
            camera = argv[i + 1];
        } else if (strcmp(argv[i], "--gadget") == 0) {
            gadget = argv[i + 1];
        } else if (strcmp(argv[i], "--libusb-tool") == 0) {
            libusbTool = argv[i + 1];
        } else if (strcmp(argv[i], "--doctor-tool") == 0) {
            doctorTool = argv[i + 1];
        } else if (strcmp(argv[i], "--doctor-preload") == 0) {
            doctorPreload = argv[i + 1];
        } else if (strcmp(argv[i], "--data") == 0) {
            data = argv[i + 1];
        } else {
            camera.clear();
            break;
        }
    }
    if (argc < 2 || argc % 2 != 0 || camera.empty() || gadget.empty() || data.empty()) {
        fprintf(stderr, "usage: realstack-driver CASE --camera VIRTUAL_CAMERA --gadget GADGET_CAMERA --data DIR"
                        " [--libusb-tool TOOL] [--doctor-tool TOOL] [--doctor-preload LIB]\n");
        return 2;
    }
    Case c;
    if (!findCase(data + "/cases", argv[1], &c)) {
        fprintf(stderr, "unknown case %s (or its line in %s/cases is not whole)\n", argv[1], data.c_str());
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    char self[4096];
    ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
    gSelf = selfLength > 0 ? std::string(self, static_cast<size_t>(selfLength)) : argv[0];
    gCamera = camera;
    gGadget = gadget;
    gData = data;
    // A hang is a failure too: the whole case must be over in 60 s (a race in 150 s, a soak in 30 s a
    // cycle).
    signal(SIGALRM, [](int) {
        const char msg[] = "  FAIL the case hung\nREALSTACK FAIL\n";
        ssize_t r = write(1, msg, sizeof msg - 1);
        (void)r;
        _exit(1);
    });
    alarm(c.script == "init-race" ? 150 : c.script == "unplug-soak" ? 60 + 30 * soakCycles() : 60);
    printf("=== case %s\n", c.name.c_str());
    if (c.script == "unplug-sweep") {
        alarm(600); // a session for each device call
        failures += unplugSweep(c.transport == "usb" ? gadget : camera, c.transport == "usb", c.model == "somia",
                                c.options, data + "/expected");
    } else if (c.script == "libusb-tool" && libusbTool.empty()) {
        check(false, "--libusb-tool names nembrel-camera built on hidapi's libusb backend");
    } else if (c.script == "init-race") {
        runRace(c, c.transport == "usb" ? gadget : camera);
    } else if (c.script == "doctor") {
        runDoctorCase(c, gadget, doctorTool, doctorPreload);
    } else if (c.script == "unplug-soak") {
        runSoak(c, c.transport == "usb" ? gadget : camera);
    } else {
        runSession(c, c.transport == "usb" ? gadget : camera, libusbTool, data + "/expected");
    }
    printf("REALSTACK %s %s\n", failures == 0 ? "PASS" : "FAIL", c.name.c_str());
    return failures == 0 ? 0 : 1;
}
