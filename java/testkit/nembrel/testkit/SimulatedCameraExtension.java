package nembrel.testkit;

import java.util.concurrent.Semaphore;

import org.junit.jupiter.api.extension.AfterEachCallback;
import org.junit.jupiter.api.extension.BeforeAllCallback;
import org.junit.jupiter.api.extension.BeforeEachCallback;
import org.junit.jupiter.api.extension.ExtensionContext;
import org.junit.jupiter.api.extension.ParameterContext;
import org.junit.jupiter.api.extension.ParameterResolutionException;
import org.junit.jupiter.api.extension.ParameterResolver;

/**
 * The JUnit 5 extension behind {@link SimulatedCameraTest} (or {@code @ExtendWith} of this
 * class, or a {@code @RegisterExtension} field holding one):
 * <ul>
 * <li>before the test class's first test, and before anything of the class can use the camera
 *     classes, it installs the simulated camera ({@link SimulatedCamera#install()}), then loads
 *     the camera library, so that the wrong order cannot happen; when the kit cannot be
 *     installed (the camera library was loaded before by a test without the kit), every test of
 *     the class fails with the kit's {@link IllegalStateException}, which says what to do;</li>
 * <li>before each test it plugs in a fresh camera of the first model, as {@link SimulatedCamera#install()}
 *     does ({@link SimulatedCamera#attach}:
 *     no fault, record or stream left) and puts the camera library back as its load left it
 *     ({@link SimulatedCamera#resetLibrary()}: no handle, no stored status, no chosen camera,
 *     its log opened afresh), so that no test inherits what another left behind and
 *     {@link SimulatedCamera#logLines()} gives the test's own lines;</li>
 * <li>it hands the test (or its {@code @BeforeEach} and {@code @AfterEach} methods) the
 *     camera as a parameter of type {@link SimulatedCamera};</li>
 * <li>it holds the camera from before each test until after it, so that camera tests never
 *     overlap in JUnit's parallel mode (declare {@code @ResourceLock(SimulatedCamera.RESOURCE)}
 *     too, so that JUnit schedules around them); it resets the library only while it holds the
 *     camera, so a class that starts meanwhile never resets it under another class's running
 *     test.</li>
 * </ul>
 * Registered twice on one class (the annotation and a field, say), the first registration does
 * the work and the second does nothing. The kit resets the camera library, not the host's own
 * objects: make those per test (an instance field, or in {@code @BeforeEach}). A test that
 * starts camera calls on threads of its own must end them before it returns.
 */
public final class SimulatedCameraExtension implements BeforeAllCallback, BeforeEachCallback, AfterEachCallback,
        ParameterResolver {
    private static final Semaphore CAMERA = new Semaphore(1, true);
    private static final ExtensionContext.Namespace NAMESPACE =
            ExtensionContext.Namespace.create(SimulatedCameraExtension.class);
    private static final String HELD = "held";
    private static final String OWNER = "owner";

    /** Made by JUnit for the classes that name it, or by a test class for its own field. */
    public SimulatedCameraExtension() {
    }

    // JUnit keeps every registration of the kit on a class (the annotation and a field are two):
    // the first that reaches a class or test acts, and the others stand by, since a second hold
    // taken by the same thread would wait for good.
    private boolean acts(ExtensionContext context) {
        return context.getStore(NAMESPACE).getOrComputeIfAbsent(OWNER, key -> this) == this;
    }

    @Override
    public void beforeAll(ExtensionContext context) throws InterruptedException {
        if (!acts(context)) {
            return;
        }
        SimulatedCamera camera = SimulatedCamera.install();
        // Loads the camera library for the class; another class's test may hold the camera.
        CAMERA.acquire();
        try {
            camera.resetLibrary();
        } finally {
            CAMERA.release();
        }
    }

    @Override
    public void beforeEach(ExtensionContext context) throws InterruptedException {
        if (!acts(context)) {
            return;
        }
        SimulatedCamera camera = SimulatedCamera.install();
        CAMERA.acquire();
        context.getStore(NAMESPACE).put(HELD, Boolean.TRUE);
        camera.resetLibrary();
        camera.attach(SimulatedCamera.FIRST_MODEL);
    }

    @Override
    public void afterEach(ExtensionContext context) {
        if (acts(context) && context.getStore(NAMESPACE).remove(HELD) != null) {
            CAMERA.release();
        }
    }

    @Override
    public boolean supportsParameter(ParameterContext parameter, ExtensionContext context) {
        return parameter.getParameter().getType() == SimulatedCamera.class && acts(context);
    }

    @Override
    public Object resolveParameter(ParameterContext parameter, ExtensionContext context)
            throws ParameterResolutionException {
        return SimulatedCamera.install();
    }
}
