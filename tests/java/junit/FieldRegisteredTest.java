import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import nembrel.testkit.SimulatedCamera;
import nembrel.testkit.SimulatedCameraExtension;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.RegisterExtension;
import rizever_client_imaging.cam.HIDWrapperW;

/** The kit registered by a field alone, without the annotation. */
class FieldRegisteredTest {
    @RegisterExtension
    static final SimulatedCameraExtension KIT = new SimulatedCameraExtension();

    @Test
    void session(SimulatedCamera simulated) {
        HIDWrapperW camera = new HIDWrapperW();
        assertEquals(1, camera.init());
        assertEquals(1, camera.selectDevice());
        assertEquals(1, camera.openDevice());
        assertEquals(2, camera.toggleLight());
        assertTrue(simulated.logLines().contains("POWER on written."));
    }

    @Test
    void startsFresh(SimulatedCamera simulated) {
        assertEquals(0, simulated.deviceCalls());
        assertEquals(0, new HIDWrapperW().selectDevice(), "no camera chosen yet");
    }
}
