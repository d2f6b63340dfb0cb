import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;

import rizever_client_imaging.cam.HIDWrapperW;

import nembrel.tests.Checks;

import static nembrel.tests.Checks.check;

/**
 * Drives the camera library through a real JVM with the simulated camera preloaded: every
 * native method must bind by name, results must arrive as Java longs with their sign, and the
 * log must hold the session. Arguments: the expected model's init result (behind one other
 * device), toggles' result (its command report's length), setExtended's result after open (0
 * when the model is brought up in extended mode, else 1), power-on report's length and found line.
 */
public class CameraHostTest {
    public static void main(String[] args) throws Exception {
        long init = Long.parseLong(args[0]);
        long written = Long.parseLong(args[1]);
        long extended = Long.parseLong(args[2]);
        int powerOnLength = Integer.parseInt(args[3]);
        String found = args[4];
        HIDWrapperW cam = new HIDWrapperW();

        // Before anything is found: the not-connected answers, -1 as a 64-bit -1.
        check("getStatus before init", -1L, cam.getStatus());
        check("selectDevice before init", 0L, cam.selectDevice());
        check("serial without camera", "", cam.getSerialNumber());

        // The simulated list: a keyboard receiver first, then the camera.
        check("init", init, cam.init());
        check("selectDevice", 1L, cam.selectDevice());
        check("openDevice", 1L, cam.openDevice());
        check("toggleLight", written, cam.toggleLight());
        check("toggleZoom", written, cam.toggleZoom());
        check("freeze", 0L, cam.freeze());
        check("unfreeze", 0L, cam.unfreeze());
        check("save", 0L, cam.save());
        check("resume", 1L, cam.resume());
        check("getStatus", true, cam.getStatus() >= 0);
        check("setExtended", extended, cam.setExtended());
        check("getSerialNumber", "", cam.getSerialNumber());
        check("unselect", 0L, cam.unselect());
        check("second unselect", 0L, cam.unselect());
        check("getStatus after release", -1L, cam.getStatus());
        // Released cameras open again by the same path without a new init.
        check("selectDevice again", 1L, cam.selectDevice());
        check("unloadHID", 0L, cam.unloadHID());
        check("resume without camera", 0L, cam.resume());
        check("freeze without camera", 0L, cam.freeze());
        check("toggleLight without camera", 0L, cam.toggleLight());

        List<String> log = Files.readAllLines(Paths.get("HIDWrapperJ.log"));
        check("banner", true, log.get(0).endsWith("\t------ INIT ------------------------ INIT -------"));
        check("order line", true, log.stream().anyMatch(l -> l.endsWith(
                "\tPanasonic/Somia Order number  2.")));
        check("found line", true, log.stream().anyMatch(l -> l.endsWith("\t" + found)));
        check("last line", true, log.get(log.size() - 1).endsWith("\tClose logfile."));

        // The reports the camera received, recorded by the simulated camera.
        String record = System.getenv("SIMCAM_RECORD");
        if (record != null) {
            List<String> sent = Files.readAllLines(Paths.get(record));
            String first = sent.stream().filter(l -> l.startsWith("write")).findFirst().orElse("");
            StringBuilder want = new StringBuilder("write " + powerOnLength + " 00 01");
            for (int i = 2; i < powerOnLength; ++i) {
                want.append(" 00");
            }
            check("power on report", want.toString(), first);
        }

        Checks.exit("camera host test (" + found + ")");
    }
}
