import java.time.Duration;

import nembrel.testkit.SimulatedCamera;
import rizever_client_imaging.cam.HIDWrapperW;

// A host's test as the installed packages serve it: the test kit and the camera library both
// found from their installed places, with no -D setting and no LD_PRELOAD. Prints what the
// simulated Somia camera saw.
public class KitSession {
    public static void main(String[] args) {
        SimulatedCamera camera = SimulatedCamera.install().attach(SimulatedCamera.Model.SOMIA);
        HIDWrapperW cam = new HIDWrapperW();
        long[] results = {cam.init(), cam.selectDevice(), cam.openDevice(), cam.save(), cam.unselect()};
        long[] expected = {1001, 1, 1, 0, 0};
        String shown = "init, selectDevice, openDevice, save, unselect: " + java.util.Arrays.toString(results)
                + "; reports received: " + camera.receivedReports().size() + ", saves: " + camera.saves()
                + ", virtual time: " + camera.virtualTime();
        boolean ok = java.util.Arrays.equals(results, expected) && camera.saves() == 1
                && camera.virtualTime().equals(Duration.ofSeconds(2));
        System.out.println((ok ? "" : "FAIL: ") + shown);
        System.exit(ok ? 0 : 1);
    }
}
