import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.concurrent.TimeUnit;

import nembrel.testkit.SimulatedCamera;
import nembrel.testkit.SimulatedCameraTest;
import org.junit.jupiter.api.Test;
import rizever_client_imaging.cam.HIDWrapperW;

/**
 * A test that holds the camera open while another class starts beside it (LateClassTest, in
 * JUnit's parallel mode with classes concurrent): it keeps its camera and its log lines, whatever
 * that class's setup does meanwhile.
 */
@SimulatedCameraTest
class HeldCameraTest {
    private final HIDWrapperW camera = new HIDWrapperW();

    @Test
    void keepsItsCameraWhileAnotherClassStarts(SimulatedCamera simulated) throws InterruptedException {
        assertEquals(1, camera.init());
        assertEquals(1, camera.selectDevice());
        assertEquals(1, camera.openDevice());
        SlowSetup.CAMERA_HELD.countDown();
        // The other class's setup goes on to the kit's as soon as it sees the camera held; a
        // reset it made would land in this window.
        assertTrue(SlowSetup.KIT_NEXT.await(30, TimeUnit.SECONDS), "the other class never started");
        Thread.sleep(300);
        assertEquals(2, camera.toggleLight(), "the camera is still open");
        List<String> log = simulated.logLines();
        assertEquals("------ INIT ------------------------ INIT -------", log.get(0));
        assertTrue(log.contains("POWER on written."), "the test's own lines are still there: " + log);
    }
}
