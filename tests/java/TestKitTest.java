import java.io.File;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;

import nembrel.testkit.SimulatedCamera;
import nembrel.testkit.SimulatedCamera.Model;
import rizever_client_imaging.cam.HIDWrapperW;

import nembrel.tests.Checks;

import static nembrel.tests.Checks.check;
import static nembrel.tests.Checks.checkThat;

/**
 * The test kit through a real JVM with no LD_PRELOAD: the kit puts the simulated camera in
 * place of hidapi, and the camera library loaded afterwards talks to it. One case per run
 * (a fresh JVM each, since what is loaded cannot be unloaded):
 * <ul>
 * <li>{@code session MODEL SESSION-FILE COMMAND-LENGTH FOUND-LINE}: a whole session against a
 *     model of the table, its results, the exact reports the camera received, the pauses on the
 *     virtual clock, and no real waiting;</li>
 * <li>{@code faults}: unplugs, failing writes and reads, a streaming camera, a manufacturer
 *     text, and the kit's answers to wrong arguments;</li>
 * <li>{@code after-camera}: the kit installed after the camera library was loaded;</li>
 * <li>{@code wrong-simulator}: properties that name no simulated camera, then one that does;</li>
 * <li>{@code hidapi-global}: the camera library's own hidapi already in the global scope
 * (LD_PRELOAD);</li>
 * <li>{@code simulator-preloaded}: the same simulated camera already preloaded;</li>
 * <li>{@code shared-folder}: a second JVM in the same working directory writing to the same log.</li>
 * </ul>
 * The build tree's libraries come through the properties nembrel.library,
 * nembrel.testkit.library and nembrel.testkit.simcamera.
 */
public class TestKitTest {
    /** A report as the library writes it: report ID 0, the command byte, zeros up to length. */
    private static String report(int command, int length) {
        byte[] b = new byte[length];
        b[1] = (byte) command;
        return hex(b);
    }

    private static String hex(byte[] bytes) {
        StringBuilder s = new StringBuilder();
        for (byte b : bytes) {
            s.append(String.format("%02x", b & 0xff));
        }
        return s.toString();
    }

    private static List<String> received(SimulatedCamera camera) {
        List<String> out = new ArrayList<>();
        for (byte[] r : camera.receivedReports()) {
            out.add(hex(r));
        }
        return out;
    }

    private static List<Long> pausesMs(SimulatedCamera camera) {
        List<Long> out = new ArrayList<>();
        for (Duration d : camera.pauses()) {
            out.add(d.toMillis());
        }
        return out;
    }

    /** The message of what the action throws, checked to be of the type; null when it throws nothing. */
    private static String thrown(String what, Class<? extends Throwable> type, Runnable action) {
        try {
            action.run();
        } catch (Throwable t) {
            checkThat(what + " throws " + type.getSimpleName(), type.isInstance(t), t);
            return String.valueOf(t.getMessage());
        }
        checkThat(what + " throws " + type.getSimpleName(), false, "nothing thrown");
        return null;
    }

    private static void expectMessage(String what, String message, String part) {
        checkThat(what + " says '" + part + "'", message != null && message.contains(part), message);
    }

    /** init, selectDevice and openDevice, each with the result it gives when all goes well. */
    private static void open(HIDWrapperW cam, long order, String when) {
        check("init " + when, order, cam.init());
        check("selectDevice " + when, 1L, cam.selectDevice());
        check("openDevice " + when, 1L, cam.openDevice());
    }

    // ---- a whole session ----------------------------------------------------------------------

    /**
     * A whole session against a model: what init gives, the reports and the pauses as its
     * session file (tests/camera/expected/&lt;model&gt;.session) has them, which counts one other
     * device before the camera; here the camera is alone. The toggles give the length of the
     * model's command report; its log names it with its found line.
     */
    private static void session(String modelName, String sessionFile, long written, String found) throws Exception {
        Model model = Model.named(modelName);
        long init = 0;
        List<String> expected = new ArrayList<>();
        List<Long> pauses = new ArrayList<>();
        for (String line : Files.readAllLines(Paths.get(sessionFile))) {
            String[] w = line.replaceAll("#.*", "").trim().split("\\s+");
            if (w[0].equals("init")) {
                init = Long.parseLong(w[1]) - 1;
            } else if (w[0].equals("report")) {
                expected.add(report(Integer.decode(w[1]), Integer.parseInt(w[2])));
            } else if (w[0].equals("pauses")) {
                for (int i = 1; i < w.length; ++i) {
                    pauses.add(Long.parseLong(w[i]));
                }
            }
        }
        SimulatedCamera camera = SimulatedCamera.install();
        camera.attach(model);
        HIDWrapperW cam = new HIDWrapperW();
        long start = System.nanoTime();
        open(cam, init, "");
        check("toggleLight", written, cam.toggleLight());
        check("toggleZoom", written, cam.toggleZoom());
        check("freeze", 0L, cam.freeze());
        check("unfreeze", 0L, cam.unfreeze());
        check("save", 0L, cam.save());
        check("resume", 1L, cam.resume());
        check("unselect", 0L, cam.unselect());
        long wallMs = TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - start);

        check("reports received", expected, received(camera));
        check("pauses", pauses, pausesMs(camera));
        check("virtual time", Duration.ofMillis(pauses.stream().mapToLong(Long::longValue).sum()),
                camera.virtualTime());
        check("saves", 1, camera.saves());
        // Slept for real, the pauses alone would take seconds.
        checkThat("the session waited for no pause", wallMs < 2000, wallMs + " ms");

        // The camera library's own log shows that it talked to the simulated camera.
        List<String> log = Files.readAllLines(Paths.get("HIDWrapperJ.log"));
        checkThat("the log names the camera", log.stream().anyMatch(l -> l.endsWith("\t" + found)), log);
    }

    // ---- faults and the kit's answers ---------------------------------------------------------

    private static void faults() throws Exception {
        SimulatedCamera camera = SimulatedCamera.install();
        check("install gives the one camera", camera, SimulatedCamera.install());
        HIDWrapperW cam = new HIDWrapperW();

        // No camera; then a camera whose manufacturer text the library logs as it is.
        camera.attach(Model.NONE);
        check("init with no camera", 0L, cam.init());
        camera.attach(Model.PANASONIC, "Panasonic Test \u00e9");
        check("init with a named camera", 1L, cam.init());
        List<String> log = Files.readAllLines(Paths.get("HIDWrapperJ.log"));
        checkThat("the log shows the manufacturer text", log.stream().anyMatch(l -> l.contains("Panasonic Test")), log);

        // Unplugged as save writes: the host sees 1, then no status and no light, and the release
        // still gives 0. Plugged in again, a new session finds the camera powered off.
        camera.attach(Model.PANASONIC);
        open(cam, 1L, "before the unplug");
        check("freeze", 0L, cam.freeze());
        camera.unplugBeforeDeviceCall(1);
        check("plugged in before the save", true, camera.isPluggedIn());
        check("save while unplugged", 1L, cam.save());
        check("plugged in after the save", false, camera.isPluggedIn());
        check("saves counted", 0, camera.saves());
        check("getStatus while unplugged", -1L, cam.getStatus());
        check("toggleLight while unplugged", 0L, cam.toggleLight());
        check("unselect while unplugged", 0L, cam.unselect());
        check("init while unplugged", 0L, cam.init());
        camera.plugIn();
        camera.clearRecords();
        open(cam, 1L, "after plugging in");
        check("power-on after plugging in", report(0x01, 2), received(camera).get(0));
        check("save after plugging in", 0L, cam.save());
        check("saves after plugging in", 1, camera.saves());
        check("unselect", 0L, cam.unselect());

        // The first power-on write fails: the library closes, reopens and writes it again.
        camera.attach(Model.PANASONIC);
        camera.failWrites(1);
        open(cam, 1L, "with a failing write");
        List<String> sent = received(camera);
        check("power-on written twice", Arrays.asList(report(0x01, 2), report(0x01, 2)), sent.subList(0, 2));
        check("pauses of the retry", Arrays.asList(2000L, 2000L, 1000L), pausesMs(camera).subList(0, 3));
        // Every write fails: the light is not toggled.
        camera.failWrites(SimulatedCamera.ALWAYS);
        check("toggleLight with failing writes", 0L, cam.toggleLight());
        camera.failWrites(0);
        check("toggleLight", 2L, cam.toggleLight());
        camera.failReads(1);
        check("getStatus with a failing read", -1L, cam.getStatus());
        check("unselect", 0L, cam.unselect());

        // A camera that chatters: status reports at 20 a second keep the power-on drain busy
        // until it gives up (1 s, then 32 passes of 0.5 s, then extended mode's 1.5 s), and a
        // status is always waiting afterwards.
        camera.attach(Model.PANASONIC);
        camera.streamStatus(20);
        open(cam, 1L, "of a streaming camera");
        check("the drain took its 32 passes", Duration.ofMillis(18500), camera.virtualTime());
        check("toggleLight", 2L, cam.toggleLight());
        check("a status waits", true, cam.getStatus() >= 0);
        camera.streamStatus(0);
        check("unselect", 0L, cam.unselect());

        // The light's command follows the status the library last read.
        camera.attach(Model.PANASONIC);
        open(cam, 1L, "for the light");
        camera.clearRecords();
        check("toggleLight", 2L, cam.toggleLight());
        check("light off after power-on", Arrays.asList(report(0x03, 2)), received(camera));
        check("one pause of 1 s", Arrays.asList(1000L), pausesMs(camera));
        check("unselect", 0L, cam.unselect());

        // Wrong arguments.
        expectMessage("an unknown model", thrown("Model.named(panasonik)", IllegalArgumentException.class,
                () -> Model.named("panasonik")), "unknown camera model 'panasonik'");
        check("a model by name", Model.SOMIA, Model.named(" Somia "));
        thrown("attach(null)", NullPointerException.class, () -> camera.attach(null));
        thrown("a manufacturer without a camera", IllegalArgumentException.class,
                () -> camera.attach(Model.NONE, "x"));
        thrown("a manufacturer of 256 characters", IllegalArgumentException.class,
                () -> camera.attach(Model.SOMIA, "x".repeat(256)));
        thrown("a manufacturer with NUL", IllegalArgumentException.class,
                () -> camera.attach(Model.SOMIA, "a\0b"));
        thrown("failWrites(-2)", IllegalArgumentException.class, () -> camera.failWrites(-2));
        thrown("failReads(-2)", IllegalArgumentException.class, () -> camera.failReads(-2));
        thrown("streamStatus(-1)", IllegalArgumentException.class, () -> camera.streamStatus(-1));
        thrown("unplugBeforeDeviceCall(-1)", IllegalArgumentException.class,
                () -> camera.unplugBeforeDeviceCall(-1));
        camera.attach(Model.SOMIA, null);
        check("init of a Somia camera with no text", 1001L, cam.init());
    }

    // ---- wrong use ----------------------------------------------------------------------------

    private static void afterCamera() {
        new HIDWrapperW().init();
        String message = thrown("install after the camera library", IllegalStateException.class,
                SimulatedCamera::install);
        expectMessage("install after the camera library", message, "was loaded before the simulated camera");
        expectMessage("install after the camera library", message, "real hidapi");
        // And it stays refused: the camera library cannot be bound again.
        thrown("a second install", IllegalStateException.class, SimulatedCamera::install);
    }

    private static void wrongSimulator() throws Exception {
        String fifo = new File("fifo").getAbsolutePath();
        check("mkfifo", 0, new ProcessBuilder("mkfifo", fifo).inheritIO().start().waitFor());
        String good = System.getProperty("nembrel.testkit.simcamera");
        String kit = System.getProperty("nembrel.testkit.library");
        // No native part where the property says: what to install or set.
        System.setProperty("nembrel.testkit.library", "/nonexistent/libNembrelTestKit.so");
        expectMessage("no native part", thrown("no native part", UnsatisfiedLinkError.class,
                SimulatedCamera::install), "install the package nembrel-camera");
        System.setProperty("nembrel.testkit.library", "libNembrelTestKit.so");
        expectMessage("a relative native part", thrown("a relative native part", IllegalArgumentException.class,
                SimulatedCamera::install), "not an absolute path");
        System.setProperty("nembrel.testkit.library", kit);
        String notALibrary = new File("not-a-library.so").getAbsolutePath();
        Files.write(Paths.get(notALibrary), "not a library\n".getBytes(java.nio.charset.StandardCharsets.US_ASCII));
        String[][] cases = {
            // property value, the exception, what its message says
            {"/nonexistent/libsimcamera.so", "IllegalStateException", "no simulated camera at /nonexistent/libsimcamera.so"},
            {"relative/libsimcamera.so", "IllegalArgumentException", "not an absolute path"},
            {fifo, "IllegalStateException", "not a regular file"},
            {new File(good).getParent(), "IllegalStateException", "not a regular file"},
            {notALibrary, "IllegalStateException", "could not be loaded"},
            {kit, "IllegalStateException", "is not a simulated camera"},
            // Its control functions, but hidapi's HID functions from a dependency.
            {System.getProperty("testkit.would-be-simulator"), "IllegalStateException", "is not its own"},
        };
        for (String[] c : cases) {
            System.setProperty("nembrel.testkit.simcamera", c[0]);
            Class<? extends Throwable> type = c[1].equals("IllegalStateException")
                    ? IllegalStateException.class : IllegalArgumentException.class;
            expectMessage("simcamera=" + c[0], thrown("simcamera=" + c[0], type, SimulatedCamera::install), c[2]);
        }
        // A library refused for a stand-in not its own is closed again: none of it stays in the host.
        String wouldBe = new File(System.getProperty("testkit.would-be-simulator")).getCanonicalPath();
        check("the refused would-be simulator is still mapped", false,
                Files.readAllLines(Paths.get("/proc/self/maps")).stream().anyMatch(l -> l.endsWith(" " + wouldBe)));
        // The native part is loaded, but no simulated camera: its calls refuse.
        Method unplug = SimulatedCamera.class.getDeclaredMethod("unplugNative");
        unplug.setAccessible(true);
        try {
            unplug.invoke(null);
            checkThat("a kit call with no simulated camera throws", false, "nothing thrown");
        } catch (InvocationTargetException e) {
            checkThat("a kit call with no simulated camera throws IllegalStateException",
                    e.getCause() instanceof IllegalStateException, e.getCause());
            expectMessage("a kit call with no simulated camera", e.getCause().getMessage(),
                    "the simulated camera is not loaded");
        }
        // After the refusals, the right one installs and works.
        System.setProperty("nembrel.testkit.simcamera", good);
        SimulatedCamera camera = SimulatedCamera.install();
        camera.attach(Model.SOMIA);
        check("init after the refusals", 1001L, new HIDWrapperW().init());
    }

    private static void hidapiGlobal() {
        String message = thrown("install with hidapi preloaded", IllegalStateException.class,
                SimulatedCamera::install);
        expectMessage("install with hidapi preloaded", message, "hidapi");
        expectMessage("install with hidapi preloaded", message, "global scope");
    }

    // A preload that stands in for one function alone: refused, with that function named.
    private static void oneStandIn(String symbol) {
        String message = thrown("install with " + symbol + " preloaded", IllegalStateException.class,
                SimulatedCamera::install);
        expectMessage("install with " + symbol + " preloaded", message, "with " + symbol + ":");
        expectMessage("install with " + symbol + " preloaded", message, "global scope");
    }

    private static void simulatorPreloaded() {
        SimulatedCamera camera = SimulatedCamera.install();
        camera.attach(Model.SOMIA);
        HIDWrapperW cam = new HIDWrapperW();
        open(cam, 1001L, "with the simulated camera preloaded");
        check("virtual time of the power-on", Duration.ofSeconds(1), camera.virtualTime());
        check("unselect", 0L, cam.unselect());
    }

    // ---- two JVMs in one working directory ------------------------------------------------------

    /** Waits up to 30 s for a file the other JVM makes; whether it came. */
    private static boolean await(String name) throws InterruptedException {
        for (int i = 0; i < 3000 && !new File(name).exists(); i++) {
            Thread.sleep(10);
        }
        return new File(name).exists();
    }

    private static void touch(String name) throws java.io.IOException {
        Files.write(Paths.get(name), new byte[0]);
    }

    // Two JVMs append to one HIDWrapperJ.log, as Surefire's forks do in their shared working
    // directory: this one toggles the light while the other, started by it with the same
    // properties, toggles the zoom. Its logLines() must not pass the other's lines off as its own.
    private static void sharedFolder() throws Exception {
        SimulatedCamera camera = SimulatedCamera.install();
        camera.resetLibrary();
        List<String> command = new ArrayList<>(Arrays.asList(
                Paths.get(System.getProperty("java.home"), "bin", "java").toString(), "-XX:-UsePerfData"));
        for (String p : new String[] {"nembrel.library", "nembrel.testkit.library", "nembrel.testkit.simcamera"}) {
            command.add("-D" + p + "=" + System.getProperty(p));
        }
        command.addAll(Arrays.asList("-cp", System.getProperty("java.class.path"), "TestKitTest", "shared-folder-other"));
        Process other = new ProcessBuilder(command).inheritIO().start();
        checkThat("the other JVM wrote its lines", await("other-wrote"), "no sign of it in 30 s");
        HIDWrapperW cam = new HIDWrapperW();
        open(cam, 1L, "beside the other JVM");
        check("toggleLight", 2L, cam.toggleLight());
        try {
            List<String> lines = camera.logLines();
            checkThat("logLines gives this JVM's lines only", !String.join("\n", lines).contains("Zoom"), lines);
        } catch (IllegalStateException e) {
            System.out.println("logLines beside another JVM: " + e.getMessage());
            expectMessage("logLines beside another JVM", e.getMessage(), "also open for writing in process");
            expectMessage("logLines beside another JVM", e.getMessage(), "a working directory of its own");
            expectMessage("logLines beside another JVM", e.getMessage(), "${surefire.forkNumber}");
        }
        touch("this-done");
        checkThat("the other JVM ended", other.waitFor(60, TimeUnit.SECONDS) && other.exitValue() == 0,
                "it did not end well");
    }

    private static void sharedFolderOther() throws Exception {
        SimulatedCamera camera = SimulatedCamera.install();
        camera.resetLibrary();
        HIDWrapperW cam = new HIDWrapperW();
        open(cam, 1L, "in the other JVM");
        check("toggleZoom in the other JVM", 2L, cam.toggleZoom());
        touch("other-wrote");
        // Its log stays open, as a fork's does between its tests, until the first JVM has read.
        checkThat("the first JVM read its lines", await("this-done"), "no sign of it in 30 s");
    }

    public static void main(String[] args) throws Exception {
        String which = args.length > 0 ? args[0] : "";
        switch (which) {
            case "session": session(args[1], args[2], Long.parseLong(args[3]), args[4]); break;
            case "faults": faults(); break;
            case "after-camera": afterCamera(); break;
            case "wrong-simulator": wrongSimulator(); break;
            case "hidapi-global": hidapiGlobal(); break;
            case "simulator-preloaded": simulatorPreloaded(); break;
            case "one-stand-in": oneStandIn(args[1]); break;
            case "shared-folder": sharedFolder(); break;
            case "shared-folder-other": sharedFolderOther(); break;
            default:
                System.err.println("usage: TestKitTest session MODEL | faults | after-camera | wrong-simulator FIFO"
                        + " | hidapi-global | simulator-preloaded | one-stand-in SYMBOL | shared-folder");
                System.exit(2);
        }
        Checks.exit("test kit: " + String.join(" ", args));
    }
}
