import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import nembrel.testkit.SimulatedCamera;
import nembrel.testkit.SimulatedCameraExtension;
import nembrel.testkit.SimulatedCameraTest;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.RegisterExtension;
import rizever_client_imaging.cam.HIDWrapperW;

/**
 * The kit registered twice, by the annotation and by a field, as a host may do by mistake: JUnit
 * keeps both, and the tests run as with one (no hold taken twice, one camera parameter).
 */
@SimulatedCameraTest
class TwiceRegisteredTest {
    @RegisterExtension
    static final SimulatedCameraExtension KIT = new SimulatedCameraExtension();

    private final HIDWrapperW camera = new HIDWrapperW();

    @BeforeEach
    void fresh(SimulatedCamera simulated) {
        assertEquals(0, simulated.deviceCalls());
    }

    @Test
    void savesOnce(SimulatedCamera simulated) {
        assertEquals(1, camera.init());
        assertEquals(1, camera.selectDevice());
        assertEquals(1, camera.openDevice());
        assertEquals(0, camera.save());
        assertEquals(1, simulated.saves());
        assertTrue(simulated.logLines().contains("POWER on written."));
    }

    @Test
    void startsFresh(SimulatedCamera simulated) {
        assertEquals(0, simulated.saves());
        assertEquals(0, camera.selectDevice(), "no camera chosen yet");
    }
}
