package example.host;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import nembrel.testkit.SimulatedCamera;
import nembrel.testkit.SimulatedCameraTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.BeforeEachCallback;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.extension.ExtensionContext;
import org.junit.jupiter.api.extension.ParameterContext;
import org.junit.jupiter.api.extension.ParameterResolver;
import org.junit.jupiter.api.parallel.ResourceLock;

/**
 * A host's own extension beside the kit's: it hands each test a connected camera. It is named
 * after the kit, so its setup runs while the kit holds the camera and after the kit's reset,
 * which would otherwise let go of the camera it connected.
 */
@SimulatedCameraTest
@ExtendWith(ConnectedCameraTest.Connected.class)
@ResourceLock(SimulatedCamera.RESOURCE)
class ConnectedCameraTest {
    /** Connects a camera before each test and hands it to the test. */
    static final class Connected implements BeforeEachCallback, ParameterResolver {
        private static final ExtensionContext.Namespace NAMESPACE =
                ExtensionContext.Namespace.create(Connected.class);

        @Override
        public void beforeEach(ExtensionContext context) {
            Camera camera = new Camera();
            assertEquals(Camera.Connection.CONNECTED, camera.connect());
            context.getStore(NAMESPACE).put(Camera.class, camera);
        }

        @Override
        public boolean supportsParameter(ParameterContext parameter, ExtensionContext context) {
            return parameter.getParameter().getType() == Camera.class;
        }

        @Override
        public Object resolveParameter(ParameterContext parameter, ExtensionContext context) {
            return context.getStore(NAMESPACE).get(Camera.class);
        }
    }

    @Test
    void theCameraIsConnectedForTheTest(Camera camera, SimulatedCamera simulated) {
        assertTrue(camera.toggleLight());
        assertEquals(0x03, simulated.status());
    }
}
