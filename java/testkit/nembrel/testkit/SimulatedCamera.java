package nembrel.testkit;

import java.io.File;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Objects;

/**
 * The simulated camera in place of the HID layer, for the host's own tests: a Panasonic or
 * Somia camera that answers the camera library as the real one does, that a test can unplug,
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
 * <h2>With JUnit 5</h2>
 * {@link SimulatedCameraTest} on a test class installs the kit before the class can touch the
 * camera classes, hands each test this camera as a parameter, and gives each test a fresh
 * camera and a camera library as after its load, with the test's own log
 * ({@link #logLines()}); see {@link SimulatedCameraExtension}. Without JUnit,
 * {@link #attach(Model)} and {@link #resetLibrary()} do the same between two tests.
 *
 * <h2>Unplugging, as the kernel does it</h2>
 * {@link #unplug()} takes the camera's device away for good: every read and write on a handle
 * the camera library opened before fails ("No such device" for a write, as hidraw gives it),
 * also after {@link #plugIn()}, which plugs in a new device that needs a new open. The library
 * keeps its handle across {@code init()} and {@code selectDevice()}, so the host must release
 * the camera first ({@code unselect()} or {@code unloadHID()}), then call {@code init()},
 * {@code selectDevice()} and {@code openDevice()} again; see the class comment of
 * {@code HIDWrapperW}. While the library still holds the old handle, the camera comes back
 * under another device path, as the kernel gives a hidraw node's number again only once its
 * last handle is closed. The real-stack test checks all of this against the kernel with the
 * camera pulled out before each device call of a session in turn.
 *
 * <h2>The device calls each library call makes</h2>
 * {@link #unplugBeforeDeviceCall(int)} counts the HID calls that touch a device: an open, a
 * change of mode, a write, a read, a close ({@link #deviceCalls()} counts them too). What each
 * method of {@code HIDWrapperW} makes, the camera plugged in and answering:
 * <table>
 * <caption>Device calls per method and model</caption>
 * <tr><th>method</th><th>Panasonic</th><th>Somia</th></tr>
 * <tr><td>{@code init}</td><td>none (it lists the devices)</td><td>none</td></tr>
 * <tr><td>{@code selectDevice}</td><td>open, mode (1 when the camera is open already: mode)</td>
 *     <td>the same</td></tr>
 * <tr><td>{@code openDevice}</td><td>7: the power-on write, two passes of two reads (the
 *     camera's two answers, then none), the extended-mode write and a read; none for a step
 *     whose bit the last status read has (power, extended mode)</td>
 *     <td>1: the power-on write</td></tr>
 * <tr><td>a failed power-on write (either model)</td><td colspan="2">adds a close, an open, a
 *     mode and the next write, up to 5 writes</td></tr>
 * <tr><td>{@code setExtended}</td><td>write, read (none when the last status says extended
 *     mode is on)</td><td>the same</td></tr>
 * <tr><td>{@code getStatus}</td><td>read</td><td>read</td></tr>
 * <tr><td>{@code toggleLight}, {@code toggleZoom}</td><td>write, read (only the write when it
 *     fails)</td><td>the same</td></tr>
 * <tr><td>{@code freeze}, {@code unfreeze}, {@code save}</td><td>write</td><td>write</td></tr>
 * <tr><td>{@code resume}</td><td>write, read</td><td>write, read</td></tr>
 * <tr><td>{@code unselect}</td><td>read, write, close</td><td>the same</td></tr>
 * <tr><td>{@code unloadHID}</td><td>read, close</td><td>the same</td></tr>
 * </table>
 * With no camera open, each method but {@code selectDevice} makes none, except
 * {@code unloadHID}, whose close is made all the same. A whole session ({@code selectDevice},
 * {@code openDevice}, {@code toggleLight}, {@code toggleZoom}, {@code freeze},
 * {@code unfreeze}, {@code save}, {@code resume}) makes 18 with the Panasonic model and 12
 * with the Somia model.
 *
 * <h2>What the camera does with a command</h2>
 * The simulated camera plays a model of both cameras: each command byte changes its status
 * byte and is answered with a status report (the model is described in the project's sources,
 * {@code simulated-camera/camera-model.h}). One answer is a guess, not a measurement: the
 * library's light-off command is the stored status without the light bit, which for a Somia
 * camera that is on and lit (0x11) is 0x01, the power-on code. The simulated Somia takes it as
 * a power-on, answers 0x11 and stays lit, so a second {@code toggleLight()} does not turn the
 * light off. Whether a real Somia camera does the same is not known: no real camera was at
 * hand, and nothing describes that case. The Panasonic model's light-off (0x03 from 0x13) is
 * no such code.
 *
 * <h2>Threads</h2>
 * There is one simulated camera in the JVM: {@link #install()} always gives the same object.
 * Its methods may be called from any thread, also while a camera call runs on another one; the
 * records they read back are consistent when no camera call runs at the same time.
 * {@link #resetLibrary()} must not overlap a camera call.
 */
public final class SimulatedCamera {
    /** The count for {@link #failWrites(int)} and {@link #failReads(int)}: every call fails. */
    public static final int ALWAYS = -1;

    private static final String LIBRARY_PROPERTY = "nembrel.testkit.library";
    private static final String SIMULATOR_PROPERTY = "nembrel.testkit.simcamera";
    private static final int MANUFACTURER_LIMIT = 255;
    private static final int REPORT_LIMIT = 256;
    private static final int PATH_LIMIT = 4095;
    private static final String HOST_CLASS = "rizever_client_imaging.cam.HIDWrapperW";

    /**
     * The name of the shared resource that the simulated camera is, for JUnit's
     * {@code @ResourceLock}: with it, JUnit's parallel mode runs the camera tests one at a
     * time. {@link SimulatedCameraTest} holds the camera for each test whether or not it is
     * declared.
     */
    public static final String RESOURCE = "nembrel.testkit.SimulatedCamera";

    /** Which camera is plugged in. */
    public enum Model {
        // In the simulated camera's order of models: the native part takes the ordinal.
        /** No camera at all: the HID layer lists no device, and {@code init()} gives 0. */
        NONE,
        /** The Panasonic model (USB id 04da:091a), with the manufacturer text "Panasonic". */
        PANASONIC,
        /** The Somia model (USB id 301c:da11), with no manufacturer text. */
        SOMIA;

        /**
         * The model of a name, whatever its case: "panasonic", "somia" or "none", for tests
         * that take the model as a parameter.
         *
         * @param name the model's name
         * @return the model
         * @throws IllegalArgumentException when no model has that name
         */
        public static Model named(String name) {
            if (name != null) {
                for (Model m : values()) {
                    if (m.name().equalsIgnoreCase(name.trim())) {
                        return m;
                    }
                }
            }
            throw new IllegalArgumentException("unknown camera model '" + name
                    + "': the simulated camera is one of panasonic, somia, none");
        }
    }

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
     * {@code init()} gives 1 for the Panasonic model and 1001 for the Somia model. It is a new
     * device: a handle the camera library opened before reaches nothing (see
     * {@link #resetLibrary()} for a library as after its load).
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
     * lists it, opening it fails, and every write and read on a handle opened before fails for
     * good ("No such device" for a write), also once it is plugged in again.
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
     * Plugs the camera back in: a new device, powered off. Handles opened before the unplug
     * stay dead; the camera library must release its handle and open the camera again
     * ({@code unselect()} or {@code unloadHID()}, then {@code init()}, {@code selectDevice()},
     * {@code openDevice()}). While the library still holds the old handle, the camera is listed
     * under another device path.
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
     * Every report the camera library wrote, oldest first, as it wrote it (the report ID
     * first): for the Panasonic model's light toggle, for example, {0x00, command}. Writes that
     * failed are included (a failing write, a write to a camera that was unplugged or to a
     * handle opened before an unplug): they show what the library sent, not what the camera
     * took; {@link #deliveredReports()} gives only those.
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
     * The reports that reached the camera, oldest first, as the camera library wrote them: the
     * reports of {@link #receivedReports()} whose write succeeded.
     *
     * @return copies of the reports, in a list that cannot be changed
     */
    public synchronized List<byte[]> deliveredReports() {
        byte[][] reports = reportsNative();
        boolean[] delivered = deliveredNative();
        List<byte[]> list = new ArrayList<>();
        for (int i = 0; i < reports.length && i < delivered.length; i++) {
            if (delivered[i]) {
                list.add(reports[i]);
            }
        }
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
     * Puts the camera library back as its load left it: the camera it holds is let go of
     * (without a word to the camera), its stored status and choice are forgotten, and its log
     * is closed and opened afresh in the working directory (loading the library opens it
     * there), so that {@link #logLines()} reads this test's lines only. Loads the camera
     * library first if it is not loaded yet (its class {@code HIDWrapperW} must be on the class
     * path). Must not overlap a camera call on another thread.
     *
     * @throws IllegalStateException when the camera library cannot be reached
     */
    public synchronized void resetLibrary() {
        try {
            Class.forName(HOST_CLASS, true, SimulatedCamera.class.getClassLoader());
        } catch (ClassNotFoundException e) {
            // No host classes: nothing to load, and nothing loaded to reset.
        }
        resetLibraryNative();
    }

    /**
     * The lines the camera library logged since the last {@link #resetLibrary()}, each without
     * its time stamp (the text the library wrote, from the banner
     * "------ INIT ------------------------ INIT -------" on); a line the library cut short
     * or a part-written one is given as it is in the file. After {@code unselect()} or
     * {@code unloadHID()} the library logs nothing more.
     *
     * @return the lines, in a list that cannot be changed
     * @throws IllegalStateException when the library opened no log (with its reason: a
     *         working directory it cannot write, say), or was not reset since it was loaded
     */
    public synchronized List<String> logLines() {
        String text = new String(logNative(), StandardCharsets.UTF_8);
        List<String> lines = new ArrayList<>();
        int start = 0;
        while (start < text.length()) {
            int end = text.indexOf('\n', start);
            String line = end < 0 ? text.substring(start) : text.substring(start, end);
            // "Fri Dec 11 16:30:20 2026" and a tab
            lines.add(line.length() > 24 && line.charAt(24) == '\t' ? line.substring(25) : line);
            start = end < 0 ? text.length() : end + 1;
        }
        return Collections.unmodifiableList(lines);
    }

    /**
     * Adds a HID device to the device list, after the ones there: a keyboard, a mouse, or a
     * device with a camera's ids but another usage page. A device with a camera's ids is the
     * camera. {@link #attach(Model)} with {@link Model#NONE} first gives a list of such
     * devices alone (then {@code init()} gives -1).
     *
     * @param vendorId the USB vendor id, 0 to 0xFFFF
     * @param productId the USB product id, 0 to 0xFFFF
     * @param usagePage the usage page, 0 to 0xFFFF (the library takes only 2 or more)
     * @param manufacturer the manufacturer text, at most 255 characters and no NUL; null for none
     * @return the device's position in the list, 1 for the first
     * @throws IllegalArgumentException for a value out of range or a text that is too long
     */
    public synchronized int addDevice(int vendorId, int productId, int usagePage, String manufacturer) {
        return addDevice(vendorId, productId, usagePage, manufacturer, null);
    }

    /**
     * Adds a HID device with a device path of its own, as {@link #addDevice(int, int, int,
     * String)} does: the path is any text, as a device's path in the field may be (the library
     * logs it as its rule for device text has it).
     *
     * @param vendorId the USB vendor id, 0 to 0xFFFF
     * @param productId the USB product id, 0 to 0xFFFF
     * @param usagePage the usage page, 0 to 0xFFFF
     * @param manufacturer the manufacturer text, at most 255 characters and no NUL; null for none
     * @param path the device path, 1 to 4095 bytes of UTF-8 and no NUL; null for
     *        "/dev/hidrawN", N the entry's position less one
     * @return the device's position in the list, 1 for the first
     * @throws IllegalArgumentException for a value out of range, a text or path that is too
     *         long, or a NUL character
     */
    public synchronized int addDevice(int vendorId, int productId, int usagePage, String manufacturer, String path) {
        checkId("vendorId", vendorId);
        checkId("productId", productId);
        checkId("usagePage", usagePage);
        checkText("a manufacturer text", manufacturer);
        byte[] bytes = null;
        if (path != null) {
            bytes = path.getBytes(StandardCharsets.UTF_8);
            if (bytes.length == 0 || bytes.length > PATH_LIMIT || path.indexOf('\0') >= 0) {
                throw new IllegalArgumentException("a device path has 1 to " + PATH_LIMIT
                        + " bytes of UTF-8 and no NUL character");
            }
        }
        return addDeviceNative(vendorId, productId, usagePage, manufacturer, bytes);
    }

    /**
     * Adds another camera after the devices in the list, with its model's ids, manufacturer
     * text and usage page: with {@link #attach(Model)} before, two cameras (the library takes
     * the first). Both share the one simulated camera's state.
     *
     * @param model {@link Model#PANASONIC} or {@link Model#SOMIA}
     * @return the camera's position in the list, 1 for the first
     * @throws IllegalArgumentException for {@link Model#NONE}
     */
    public synchronized int addCamera(Model model) {
        Objects.requireNonNull(model, "model");
        if (model == Model.NONE) {
            throw new IllegalArgumentException("Model.NONE is no camera to add");
        }
        return addCameraNative(model.ordinal());
    }

    /**
     * Makes the next opens fail, as the HID layer's open fails ("Permission denied").
     *
     * @param count how many opens fail, {@link #ALWAYS} for every one, 0 for none
     * @throws IllegalArgumentException for a count below {@link #ALWAYS}
     */
    public synchronized void failOpens(int count) {
        failOpensNative(checkCount(count));
    }

    /**
     * Makes the next closes fail: the device is let go of all the same, then the close throws,
     * as a HID layer that fails there might; the camera library catches it and logs the HID
     * layer's error text.
     *
     * @param count how many closes fail, {@link #ALWAYS} for every one, 0 for none
     * @throws IllegalArgumentException for a count below {@link #ALWAYS}
     */
    public synchronized void failCloses(int count) {
        failClosesNative(checkCount(count));
    }

    /**
     * Queues an input report of any bytes, as if the camera had sent it, after the ones
     * waiting: the next read takes it. A status report has the status byte first; the Somia
     * model's 7-byte reports carry no status.
     *
     * @param report 0 to 256 bytes
     * @throws IllegalArgumentException when the report is longer
     */
    public synchronized void sendReport(byte... report) {
        Objects.requireNonNull(report, "report");
        if (report.length > REPORT_LIMIT) {
            throw new IllegalArgumentException("an input report has at most " + REPORT_LIMIT + " bytes");
        }
        queueReportNative(report.clone());
    }

    /**
     * Makes the HID layer's error text (what the library logs for a failed write or close)
     * this text from now on, whatever fails; null makes the HID layer give none.
     *
     * @param text at most 255 characters and no NUL, or null
     * @throws IllegalArgumentException for a text that is too long or holds a NUL character
     */
    public synchronized void setErrorText(String text) {
        checkText("an error text", text);
        errorTextNative(true, text);
    }

    /** Gives the HID layer its own error texts back: the text of whatever failed last. */
    public synchronized void clearErrorText() {
        errorTextNative(false, null);
    }

    /**
     * The HID calls that touched a device since the camera was attached (see the class
     * comment): the ones {@link #unplugBeforeDeviceCall(int)} counts.
     *
     * @return the count
     */
    public synchronized long deviceCalls() {
        return deviceCallsNative();
    }

    /**
     * The camera's own status byte now, as its next status report would carry it (0 while it
     * is powered off or unplugged).
     *
     * @return 0 to 255
     */
    public synchronized int status() {
        return stateNative() & 0xFF;
    }

    private static void checkId(String what, int value) {
        if (value < 0 || value > 0xFFFF) {
            throw new IllegalArgumentException(what + " is " + value + ": 0 to 0xFFFF");
        }
    }

    private static void checkText(String what, String text) {
        if (text != null && (text.length() > MANUFACTURER_LIMIT || text.indexOf('\0') >= 0)) {
            throw new IllegalArgumentException(what + " has at most " + MANUFACTURER_LIMIT
                    + " characters and no NUL character");
        }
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

    private static native void resetLibraryNative();

    private static native byte[] logNative();

    private static native int addDeviceNative(int vendor, int product, int usagePage, String manufacturer, byte[] path);

    private static native int addCameraNative(int model);

    private static native void failOpensNative(int count);

    private static native void failClosesNative(int count);

    private static native void queueReportNative(byte[] report);

    private static native void errorTextNative(boolean own, String text);

    private static native boolean[] deliveredNative();

    private static native long deviceCallsNative();

    private static native int stateNative();
}
