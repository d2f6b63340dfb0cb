package nembrel.testkit;

import java.io.File;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Objects;

/**
 * The simulated camera in place of the HID layer, for the host's own tests: a camera of one of
 * the {@link Model models} that answers the camera library as the real one does, that a test can unplug,
 * make fail or stream status reports, and that records the reports it received and the pauses
 * the library took.
 *
 * <h2>Installing</h2>
 * {@link #install()} loads the simulated camera into the JVM so that the camera library, once
 * loaded, sends its HID calls to it instead of to hidapi: call it before the first use of
 * {@code HIDWrapperW} in the JVM, for example in a static field of the test class:
 * <pre>{@code
 * static final SimulatedCamera camera = SimulatedCamera.install();
 *
 * @BeforeEach
 * void plugIn() {
 *     camera.attach(SimulatedCamera.Model.SOMIA);
 * }
 * }</pre>
 * No {@code LD_PRELOAD} is needed. Once the camera library is loaded with the real HID layer
 * behind it, that cannot be changed in the same JVM: {@code install()} then throws rather than
 * let the tests drive a real camera. Run such tests in a JVM of their own.
 *
 * <p>The kit's native part, {@code libNembrelTestKit.so}, is loaded from the path in the
 * system property {@code nembrel.testkit.library} when it is set, else by name from
 * {@code java.library.path} (installed, it is in the JVM's JNI folder). It loads the simulated
 * camera from its installed place, or from the path in {@code nembrel.testkit.simcamera}. Both
 * properties take absolute paths only: they are meant for a build tree.
 *
 * <h2>Time</h2>
 * The camera library's pauses (about 3.5 s to power the camera on, 1 s for the light, and so
 * on) are not slept: each is added to a virtual clock ({@link #virtualTime()}) and returns at
 * once, so a whole session takes milliseconds. A streaming camera sends its reports by that
 * clock.
 *
 * <h2>Threads</h2>
 * There is one simulated camera in the JVM: {@link #install()} always gives the same object.
 * Its methods may be called from any thread, also while a camera call runs on another one; the
 * records they read back are consistent when no camera call runs at the same time.
 */
// Its nested Model enum comes from CameraModels, generated from the table of camera models.
public final class SimulatedCamera implements CameraModels {
    /** The count for {@link #failWrites(int)} and {@link #failReads(int)}: every call fails. */
    public static final int ALWAYS = -1;

    private static final String LIBRARY_PROPERTY = "nembrel.testkit.library";
    private static final String SIMULATOR_PROPERTY = "nembrel.testkit.simcamera";
    private static final int MANUFACTURER_LIMIT = 255;

    private static SimulatedCamera installed;

    private SimulatedCamera() {
    }

    /**
     * Puts the simulated camera in place of the HID layer and gives it; later calls give the
     * same one and change nothing. The first call attaches a Panasonic camera.
     *
     * @return the simulated camera
     * @throws UnsatisfiedLinkError when the kit's native part cannot be loaded (the message says
     *         what to install or set)
     * @throws IllegalStateException when the camera library was loaded before with the real HID
     *         layer behind it, when another HID layer is in the JVM's global scope, or when the
     *         simulated camera cannot be loaded or is not one
     * @throws IllegalArgumentException when a property names a relative path
     */
    public static synchronized SimulatedCamera install() {
        if (installed != null) {
            return installed;
        }
        String library = absolutePath(LIBRARY_PROPERTY);
        try {
            if (library == null) {
                System.loadLibrary("NembrelTestKit");
            } else {
                System.load(library);
            }
        } catch (UnsatisfiedLinkError e) {
            UnsatisfiedLinkError told = new UnsatisfiedLinkError(
                    "the test kit's native part could not be loaded: " + e.getMessage()
                    + " (install the package nembrel-camera, which puts libNembrelTestKit.so in the"
                    + " JVM's JNI folder, or set " + LIBRARY_PROPERTY + " to its absolute path)");
            told.initCause(e);
            throw told;
        }
        installNative(absolutePath(SIMULATOR_PROPERTY));
        SimulatedCamera camera = new SimulatedCamera();
        camera.attach(Model.PANASONIC);
        installed = camera;
        return camera;
    }

    private static String absolutePath(String property) {
        String path = System.getProperty(property);
        if (path == null || path.isEmpty()) {
            return null;
        }
        if (!new File(path).isAbsolute() || path.indexOf('\0') >= 0) {
            throw new IllegalArgumentException(property + "=" + path
                    + ": not an absolute path (code is loaded only from a path that does not depend on"
                    + " the working directory)");
        }
        return path;
    }

    /**
     * Plugs a fresh camera of the model in, with its own manufacturer text, in place of
     * whatever was there: every fault, record, queued report and stream is cleared and the
     * virtual clock starts again at 0. The HID device list holds the camera alone, so
     * {@code init()} gives 1 for the Panasonic model and 1001 for the Somia model.
     *
     * @param model the camera, or {@link Model#NONE}
     * @return this camera
     * @throws NullPointerException when model is null
     */
    public synchronized SimulatedCamera attach(Model model) {
        Objects.requireNonNull(model, "model (Model.NONE for no camera)");
        attachNative(model.ordinal(), true, null);
        return this;
    }

    /**
     * Plugs a fresh camera of the model in, as {@link #attach(Model)} does, with the given
     * manufacturer text in the HID device list.
     *
     * @param model the camera, {@link Model#PANASONIC} or {@link Model#SOMIA}
     * @param manufacturer the text, at most 255 characters and no NUL; null for none
     * @return this camera
     * @throws NullPointerException when model is null
     * @throws IllegalArgumentException for {@link Model#NONE}, or a text that is too long or
     *         holds a NUL character
     */
    public synchronized SimulatedCamera attach(Model model, String manufacturer) {
        Objects.requireNonNull(model, "model (Model.NONE for no camera)");
        if (model == Model.NONE) {
            throw new IllegalArgumentException("no camera to give a manufacturer text to");
        }
        if (manufacturer != null
                && (manufacturer.length() > MANUFACTURER_LIMIT || manufacturer.indexOf('\0') >= 0)) {
            throw new IllegalArgumentException("a manufacturer text has at most " + MANUFACTURER_LIMIT
                    + " characters and no NUL character");
        }
        attachNative(model.ordinal(), false, manufacturer);
        return this;
    }

    /**
     * Pulls the camera out now: it loses power and its queued reports, the HID layer no longer
     * lists it, opening it fails and writes and reads on an open handle fail ("No such device").
     */
    public synchronized void unplug() {
        unplugNative();
    }

    /**
     * Pulls the camera out right before the n-th HID call that touches a device from now on
     * (an open, write, read, close or change of mode; 1 is the next one). Each host method makes
     * its own calls: {@code save()} writes one report, so with n = 1 the camera is gone when it
     * writes; {@code toggleLight()} writes one and reads one, so n = 2 loses the camera between
     * the two.
     *
     * @param n 1 for the next call, 2 for the one after; 0 disarms an unplug not yet made
     * @throws IllegalArgumentException when n is negative
     */
    public synchronized void unplugBeforeDeviceCall(int n) {
        if (n < 0) {
            throw new IllegalArgumentException("n is " + n + ": 1 for the next HID call, 0 to disarm");
        }
        unplugBeforeCallNative(n);
    }

    /**
     * Plugs the camera back in. It comes back powered off; handles opened before stay useless
     * until the camera is opened again.
     */
    public synchronized void plugIn() {
        plugNative();
    }

    /**
     * Whether the camera is plugged in; an unplug planned by
     * {@link #unplugBeforeDeviceCall(int)} counts once it happened.
     *
     * @return false after {@link #unplug()} or a planned unplug that happened, until
     *         {@link #plugIn()}
     */
    public synchronized boolean isPluggedIn() {
        return !unpluggedNative();
    }

    /**
     * Makes the next writes fail, as the HID layer's write fails ("Broken pipe"): the report is
     * recorded as received but the camera does not act on it.
     *
     * @param count how many writes fail, {@link #ALWAYS} for every one, 0 for none
     * @throws IllegalArgumentException for a count below {@link #ALWAYS}
     */
    public synchronized void failWrites(int count) {
        failWritesNative(checkCount(count));
    }

    /**
     * Makes the next reads fail, as the HID layer's read fails ("Input/output error"); the
     * queued reports stay.
     *
     * @param count how many reads fail, {@link #ALWAYS} for every one, 0 for none
     * @throws IllegalArgumentException for a count below {@link #ALWAYS}
     */
    public synchronized void failReads(int count) {
        failReadsNative(checkCount(count));
    }

    private static int checkCount(int count) {
        if (count < ALWAYS) {
            throw new IllegalArgumentException("count is " + count + ": 0 or more, or SimulatedCamera.ALWAYS");
        }
        return count;
    }

    /**
     * Makes the camera send its status byte at a fixed rate of the virtual clock, whatever it
     * is sent, as a camera that chatters; at most 64 reports wait to be read, later ones are
     * lost, as with hidraw.
     *
     * @param perSecond reports per second of virtual time; 0 stops the stream
     * @throws IllegalArgumentException when perSecond is negative
     */
    public synchronized void streamStatus(int perSecond) {
        if (perSecond < 0) {
            throw new IllegalArgumentException("perSecond is " + perSecond + ": 0 stops the stream");
        }
        streamNative(perSecond);
    }

    /**
     * The reports the camera received, oldest first, as the camera library wrote them (the
     * report ID first): for the Panasonic model's light toggle, for example, {0x00, command}.
     * Writes that failed are included.
     *
     * @return copies of the reports, in a list that cannot be changed
     */
    public synchronized List<byte[]> receivedReports() {
        byte[][] reports = reportsNative();
        List<byte[]> list = new ArrayList<>(reports.length);
        Collections.addAll(list, reports);
        return Collections.unmodifiableList(list);
    }

    /**
     * How many save commands the camera acted on since it was attached.
     *
     * @return the count of saves
     */
    public synchronized int saves() {
        return savesNative();
    }

    /**
     * The time the camera library's pauses took on the virtual clock since the camera was
     * attached or the records were cleared.
     *
     * @return the sum of the pauses
     */
    public synchronized Duration virtualTime() {
        return Duration.ofNanos(clockNanosNative());
    }

    /**
     * The camera library's pauses, one for each, in the order it took them.
     *
     * @return the pauses, in a list that cannot be changed
     */
    public synchronized List<Duration> pauses() {
        long[] ns = pausesNative();
        List<Duration> list = new ArrayList<>(ns.length);
        for (long n : ns) {
            list.add(Duration.ofNanos(n));
        }
        return Collections.unmodifiableList(list);
    }

    /**
     * Forgets the received reports and the pauses and sets the virtual clock to 0; the camera,
     * its state, its faults and the count of saves stay.
     */
    public synchronized void clearRecords() {
        clearRecordsNative();
    }

    /**
     * Names the camera for a test's messages.
     *
     * @return "simulated camera"
     */
    @Override
    public String toString() {
        return "simulated camera";
    }

    private static native void installNative(String simulatorPath);

    private static native void attachNative(int model, boolean ownManufacturer, String manufacturer);

    private static native void unplugNative();

    private static native void unplugBeforeCallNative(int n);

    private static native void plugNative();

    private static native boolean unpluggedNative();

    private static native void failWritesNative(int count);

    private static native void failReadsNative(int count);

    private static native void streamNative(int perSecond);

    private static native byte[][] reportsNative();

    private static native int savesNative();

    private static native long clockNanosNative();

    private static native long[] pausesNative();

    private static native void clearRecordsNative();
}
