import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.List;

import nembrel.testkit.SimulatedCamera;
import nembrel.testkit.SimulatedCameraTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;

/**
 * A class whose own setup comes before the kit's and takes its time (as a database or an
 * application context does), so that the kit's class setup runs while HeldCameraTest's test
 * holds the camera.
 */
@ExtendWith(SlowSetup.class)
@SimulatedCameraTest
class LateClassTest {
    @Test
    void startsWithAFreshCamera(SimulatedCamera simulated) {
        assertEquals(List.of("------ INIT ------------------------ INIT -------"), simulated.logLines());
        assertEquals(0, simulated.deviceCalls());
    }
}
