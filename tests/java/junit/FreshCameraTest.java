import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;

import nembrel.testkit.SimulatedCamera;
import nembrel.testkit.SimulatedCamera.Model;
import nembrel.testkit.SimulatedCameraTest;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import rizever_client_imaging.cam.HIDWrapperW;

/**
 * The extension's promise, in whatever order the tests run and with JUnit's parallel mode on:
 * each test starts with a fresh camera and a camera library as after its load, whatever the
 * tests before it left behind (a camera open and lit, unplugged, failing, streaming, released
 * with the log closed), and no two camera tests overlap. No @ResourceLock here: the
 * extension's own hold keeps them apart.
 */
@SimulatedCameraTest
class FreshCameraTest {
    static final AtomicInteger INSIDE = new AtomicInteger();
    private final HIDWrapperW camera = new HIDWrapperW();

    @BeforeEach
    void freshState(SimulatedCamera simulated) throws InterruptedException {
        assertEquals(1, INSIDE.incrementAndGet(), "one camera test at a time");
        assertEquals(List.of("------ INIT ------------------------ INIT -------"), simulated.logLines(),
                "the log opened afresh");
        assertEquals(0, camera.selectDevice(), "no camera chosen yet, none open");
        assertEquals(-1, camera.getStatus());
        assertEquals(0, camera.toggleLight());
        assertTrue(simulated.isPluggedIn());
        assertEquals(0, simulated.status(), "a camera powered off");
        assertEquals(0, simulated.deviceCalls());
        assertTrue(simulated.receivedReports().isEmpty());
        Thread.sleep(5); // room for another test to overlap, were it let in
    }

    @AfterEach
    void out() {
        INSIDE.decrementAndGet();
    }

    // Reads every status report waiting, so that a toggle acts on the camera's present state.
    private void drain() {
        while (camera.getStatus() >= 0) {
            continue;
        }
    }

    private void open(long order) {
        assertEquals(order, camera.init());
        assertEquals(1, camera.selectDevice());
        assertEquals(1, camera.openDevice());
    }

    @Test
    void leavesTheCameraOpenAndLit(SimulatedCamera simulated) {
        open(1);
        assertEquals(2, camera.toggleLight());
        assertEquals(2, camera.toggleLight());
        assertEquals(0x13, simulated.status());
    }

    @Test
    void leavesItUnpluggedWithWritesFailing(SimulatedCamera simulated) {
        open(1);
        simulated.unplug();
        simulated.failWrites(SimulatedCamera.ALWAYS);
        simulated.failReads(SimulatedCamera.ALWAYS);
        simulated.failOpens(SimulatedCamera.ALWAYS);
        assertEquals(0, camera.toggleLight());
    }

    @Test
    void releasesItAndClosesTheLog(SimulatedCamera simulated) {
        open(1);
        assertEquals(0, camera.unselect());
        List<String> log = simulated.logLines();
        assertEquals("Close logfile.", log.get(log.size() - 1));
        assertEquals(0, camera.unselect());
        assertEquals(log, simulated.logLines(), "nothing logged after the release");
    }

    @Test
    void leavesASomiaStreaming(SimulatedCamera simulated) {
        simulated.attach(Model.SOMIA);
        open(1001);
        simulated.streamStatus(50);
        simulated.sendReport(new byte[] {(byte) 0xA5, 0, 0, 0, 0, 0, 0});
    }

    @Test
    void leavesTwoCamerasAndAKeyboard(SimulatedCamera simulated) {
        simulated.attach(Model.NONE);
        assertEquals(1, simulated.addDevice(0x046D, 0xC52B, 1, "Logitech"));
        assertEquals(-1, camera.init(), "HID devices, but no camera");
        assertEquals(2, simulated.addCamera(Model.SOMIA));
        assertEquals(3, simulated.addCamera(Model.PANASONIC));
        assertEquals(1002, camera.init(), "the first camera in the list");
        assertEquals(1, camera.selectDevice());
        simulated.failCloses(SimulatedCamera.ALWAYS);
        simulated.setErrorText("close failed\nforged line");
    }

    // The recovery a host makes after a call reports the camera gone.
    @Test
    void recoversAfterAnUnplug(SimulatedCamera simulated) {
        open(1);
        simulated.unplug();
        assertEquals(0, camera.toggleLight(), "the write fails: the camera is gone");
        simulated.plugIn();
        // The library still holds the dead handle: discovery and selection keep it.
        assertEquals(1, camera.init());
        assertEquals(1, camera.selectDevice());
        assertEquals(0, camera.toggleLight());
        assertEquals(0, simulated.status(), "nothing reached the camera that came back");
        // Release, then find, select and open it anew.
        assertEquals(0, camera.unselect());
        simulated.clearRecords();
        open(1);
        assertEquals(2, camera.toggleLight());
        assertEquals(0x03, simulated.status());
        assertArrayEquals(new byte[] {0x00, 0x01}, simulated.deliveredReports().get(0));
        List<String> log = simulated.logLines();
        assertEquals("Close logfile.", log.get(log.size() - 1), "the log stays closed after the release");
    }

    // Another process that shares the log trims it in place, moving the lines forward: the test's
    // lines are still read from its banner on, and, once the banner is cut away, from the cut on.
    @Test
    void logLinesAfterAnotherProcessTrims(SimulatedCamera simulated) throws IOException {
        open(1);
        List<String> lines = simulated.logLines();
        Path log = Path.of("HIDWrapperJ.log");
        String text = new String(Files.readAllBytes(log), StandardCharsets.ISO_8859_1);
        int banner = text.lastIndexOf('\n', text.lastIndexOf("\t------ INIT ---")) + 1;
        int before = text.lastIndexOf('\n', banner - 2) + 1; // the line before the banner
        int after = text.indexOf('\n', banner) + 1;           // the line after it
        trimAt(log, before);
        assertEquals(lines, simulated.logLines(), "the banner moved forward");
        trimAt(log, after - before);
        assertEquals(lines.subList(1, lines.size()), simulated.logLines(), "the banner cut away");
    }

    // Copies the text from `cut` on to the front of the file and cuts it there, as a trim does.
    private static void trimAt(Path log, int cut) throws IOException {
        byte[] text = Files.readAllBytes(log);
        try (FileChannel c = FileChannel.open(log, StandardOpenOption.WRITE)) {
            c.write(ByteBuffer.wrap(text, cut, text.length - cut), 0);
            c.truncate(text.length - cut);
        }
    }

    // What a device says about itself reaches the log through the library's rule for device
    // text: no control character gets through.
    @Test
    void deviceTexts(SimulatedCamera simulated) {
        simulated.attach(Model.NONE);
        simulated.addDevice(0x04DA, 0x091A, 0xFF00, "Pana\u001b[31m", "/dev/hid\nraw9");
        assertEquals(1, camera.init());
        assertEquals(1, camera.selectDevice());
        List<String> log = simulated.logLines();
        assertTrue(log.contains("Pana?[31m"), log::toString);
        assertTrue(log.contains("dev path= /dev/hid?raw9"), log::toString);
    }

    // A handle opened before an unplug fails every read and write with hidraw's texts; the
    // failed writes are received, not delivered.
    @Test
    void staleHandleFailsWithHidrawsTexts(SimulatedCamera simulated) {
        open(1);
        simulated.unplug();
        simulated.plugIn();
        simulated.clearRecords();
        assertEquals(1, camera.save());
        assertEquals(-1, camera.getStatus());
        assertEquals(1, simulated.receivedReports().size());
        assertTrue(simulated.deliveredReports().isEmpty());
        assertTrue(simulated.logLines().contains(" - FAILED"));
        assertEquals(0, camera.toggleZoom());
        assertTrue(simulated.logLines().contains("  Write FAILED! Error reported was: No such device"));
    }

    // The guess the kit's class comment owns up to: the Somia's light-off is the power-on code.
    @Test
    void somiaTakesLightOffAsPowerOn(SimulatedCamera simulated) {
        simulated.attach(Model.SOMIA);
        open(1001);
        drain();
        assertEquals(2, camera.toggleLight());
        assertEquals(0x11, simulated.status());
        drain();
        assertEquals(2, camera.toggleLight());
        List<byte[]> sent = simulated.deliveredReports();
        assertArrayEquals(new byte[] {0x00, 0x01}, sent.get(sent.size() - 1), "light off: 0x11 & 0x0F");
        assertEquals(0x11, simulated.status(), "still lit");
    }

    @Test
    void wrongArguments(SimulatedCamera simulated) {
        assertThrows(IllegalArgumentException.class, () -> simulated.addDevice(-1, 0, 0, null));
        assertThrows(IllegalArgumentException.class, () -> simulated.addDevice(0, 0x10000, 0, null));
        assertThrows(IllegalArgumentException.class, () -> simulated.addDevice(1, 1, 1, null, ""));
        assertThrows(IllegalArgumentException.class, () -> simulated.addDevice(1, 1, 1, null, "a\0b"));
        assertThrows(IllegalArgumentException.class, () -> simulated.addCamera(Model.NONE));
        assertThrows(IllegalArgumentException.class, () -> simulated.sendReport(new byte[257]));
        assertThrows(IllegalArgumentException.class, () -> simulated.setErrorText("x".repeat(256)));
        assertThrows(IllegalArgumentException.class, () -> simulated.failOpens(-2));
    }
}
