import static org.junit.jupiter.api.Assertions.assertEquals;

import nembrel.testkit.SimulatedCamera;
import nembrel.testkit.SimulatedCameraTest;
import org.junit.jupiter.api.Test;
import rizever_client_imaging.cam.HIDWrapperW;

/**
 * A test class that touches the camera classes as soon as it is initialised, run first in its
 * JVM: the extension has installed the simulated camera by then, so the camera library binds
 * to it and no test drives a real camera or meets the kit's wrong-order error.
 */
@SimulatedCameraTest
class HostFieldTest {
    static final HIDWrapperW CAMERA = new HIDWrapperW();

    @Test
    void theCameraIsTheSimulatedOne(SimulatedCamera simulated) {
        assertEquals(1, CAMERA.init());
        assertEquals(1, CAMERA.selectDevice());
        assertEquals(1, CAMERA.openDevice());
        assertEquals(0x13, simulated.status());
    }

    @Test
    void andAgainFresh(SimulatedCamera simulated) {
        assertEquals(0, CAMERA.selectDevice(), "as after the library's load: no camera chosen");
        assertEquals(1, CAMERA.init());
    }
}
