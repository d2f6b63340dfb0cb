package nembrel.testkit;

import java.lang.annotation.Documented;
import java.lang.annotation.ElementType;
import java.lang.annotation.Inherited;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;

import org.junit.jupiter.api.extension.ExtendWith;

/**
 * Marks a JUnit 5 test class (or method) whose tests drive the camera through the simulated
 * camera, with {@link SimulatedCameraExtension}:
 * <pre>{@code
 * @SimulatedCameraTest
 * @ResourceLock(SimulatedCamera.RESOURCE)   // for JUnit's parallel mode: see below
 * class CameraTest {
 *     @Test
 *     void save(SimulatedCamera simulated) {
 *         HIDWrapperW camera = new HIDWrapperW();
 *         assertEquals(1, camera.init());
 *         ...
 *         assertTrue(simulated.logLines().contains("setSave   ..."));
 *     }
 * }
 * }</pre>
 * Each test gets a fresh camera of the first model ({@link SimulatedCamera#install()}'s) and a
 * camera library as after its load (its log opened afresh), whatever the tests before it did
 * and in whatever order they run.
 *
 * <p>JUnit's parallel mode must run the camera tests one at a time: there is one camera and one
 * camera library in the JVM. The extension holds the camera for each test, so they never
 * overlap; adding {@code @ResourceLock(SimulatedCamera.RESOURCE)} lets JUnit know beforehand,
 * so that it runs other tests meanwhile rather than a camera test that would wait. (JUnit 5.9,
 * Debian 12's, does not let this annotation carry the resource lock itself.)
 */
@Documented
@Inherited
@Retention(RetentionPolicy.RUNTIME)
@Target({ElementType.TYPE, ElementType.METHOD})
@ExtendWith(SimulatedCameraExtension.class)
public @interface SimulatedCameraTest {
}
