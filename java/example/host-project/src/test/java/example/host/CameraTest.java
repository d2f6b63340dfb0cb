package example.host;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.time.Duration;
import java.util.List;

import nembrel.testkit.SimulatedCamera;
import nembrel.testkit.SimulatedCamera.Model;
import nembrel.testkit.SimulatedCameraTest;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.parallel.ResourceLock;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.EnumSource;

/**
 * The host's class against the simulated camera: no camera on the desk, no real waiting.
 * The extension puts the simulated camera in place before the camera classes load, and gives
 * each test a fresh camera (a Panasonic one) and a camera library as after its load, so the
 * tests run in any order; the resource lock lets JUnit's parallel mode (on in
 * src/test/resources/junit-platform.properties) run them one at a time.
 */
@SimulatedCameraTest
@ResourceLock(SimulatedCamera.RESOURCE)
class CameraTest {
    private SimulatedCamera simulated;
    private final Camera camera = new Camera();

    @BeforeEach
    void camera(SimulatedCamera simulated) {
        this.simulated = simulated;
    }

    @AfterEach
    void letGo() {
        camera.disconnect();
    }

    @ParameterizedTest
    @EnumSource(value = Model.class, names = {"PANASONIC", "SOMIA"})
    void wholeSession(Model model) {
        simulated.attach(model);
        assertEquals(Camera.Connection.CONNECTED, camera.connect());
        assertEquals(0x01, simulated.status() & 0x01, "powered on");
        assertTrue(camera.toggleLight());
        assertTrue(camera.takePicture());
        assertEquals(1, simulated.saves());
        camera.disconnect();
        List<byte[]> sent = simulated.receivedReports();
        assertEquals(0x02, sent.get(sent.size() - 1)[1], "the last report powers the camera off");
        // The library's pauses, taken on the virtual clock in no time: the power-on (3.5 s for
        // the Panasonic model with its extended mode, 1 s for the Somia model), the light's 1 s
        // and the power-off's 1 s.
        Duration powerOn = model == Model.PANASONIC ? Duration.ofMillis(3500) : Duration.ofSeconds(1);
        assertEquals(powerOn.plusSeconds(2), simulated.virtualTime());
    }

    // What a host can read right after connecting: the Panasonic model's answers were read by
    // the library while it brought the camera up (it comes up lit: 0x13), the Somia model's
    // power-on answer waits in the queue.
    @ParameterizedTest
    @CsvSource({"PANASONIC, -1, 0x13", "SOMIA, 0x01, 0x01"})
    void statusRightAfterConnecting(Model model, String seen, String camerasOwn) {
        simulated.attach(model);
        assertEquals(Camera.Connection.CONNECTED, camera.connect());
        assertEquals(Integer.decode(seen), camera.status());
        assertEquals(Integer.decode(camerasOwn), simulated.status());
    }

    // The status after a picture is the camera's, whatever the model: the Somia model's save
    // notice, a report without a status, does not end the drain.
    @ParameterizedTest
    @EnumSource(value = Model.class, mode = EnumSource.Mode.EXCLUDE, names = "NONE")
    void statusAfterAPictureIsTheCamerasOwn(Model model) {
        simulated.attach(model);
        assertEquals(Camera.Connection.CONNECTED, camera.connect());
        assertTrue(camera.takePicture());
        assertEquals(simulated.status(), camera.status());
    }

    // openDevice gives 1 whenever the library holds a handle at its end, powered on or not:
    // only a camera lost before the power-on write, which cannot be opened again, gives 0.
    // The device calls: selectDevice's open and mode, then the power-on write (3).
    @ParameterizedTest
    @CsvSource({"3, NOT_OPENED, lost before the power-on write", "4, CONNECTED, lost after the power-on write"})
    void connectWhenTheCameraGoes(int deviceCall, Camera.Connection expected, String what) {
        simulated.unplugBeforeDeviceCall(deviceCall);
        assertEquals(expected, camera.connect(), what);
        assertFalse(simulated.isPluggedIn());
        assertFalse(camera.toggleLight(), "the next command tells");
    }

    // A failed toggle logs the HID layer's text; a failed freeze, save or unfreeze only " - FAILED".
    @Test
    void failedCommandsInTheLog() {
        assertEquals(Camera.Connection.CONNECTED, camera.connect());
        simulated.unplug();
        assertFalse(camera.toggleLight());
        assertFalse(camera.takePicture());
        List<String> log = simulated.logLines();
        assertEquals(1, log.stream().filter(l -> l.contains("No such device")).count(), log::toString);
        assertTrue(log.contains("  Write FAILED! Error reported was: No such device"), log::toString);
        assertEquals(3, log.stream().filter(" - FAILED"::equals).count(), log::toString);
    }

    @Test
    void noCamera() {
        simulated.attach(Model.NONE);
        assertEquals(Camera.Connection.NO_DEVICES, camera.connect());
        simulated.addDevice(0x046D, 0xC52B, 1, "Logitech");
        assertEquals(Camera.Connection.NO_CAMERA, camera.connect());
    }

    @Test
    void cameraThatCannotBeOpened() {
        simulated.failOpens(SimulatedCamera.ALWAYS);
        assertEquals(Camera.Connection.NOT_OPENED, camera.connect());
    }

    @Test
    void unpluggedDuringSave() {
        assertEquals(Camera.Connection.CONNECTED, camera.connect());
        // The freeze is the next HID call, the save's write the one after.
        simulated.unplugBeforeDeviceCall(2);
        assertFalse(camera.takePicture());
        assertFalse(simulated.isPluggedIn());
        assertEquals(0, simulated.saves());
        assertEquals(-1, camera.status(), "no status from a camera that is gone");
        assertFalse(camera.toggleLight());
        camera.disconnect();

        simulated.plugIn();
        assertEquals(Camera.Connection.CONNECTED, camera.connect());
        assertTrue(camera.takePicture());
        assertEquals(1, simulated.saves());
    }

    // What a host does when a command reports the camera gone: it lets go, and connects anew
    // once the camera is back. The handle it held before stays dead, also with the camera back.
    @Test
    void recoversFromAnUnplug() {
        assertEquals(Camera.Connection.CONNECTED, camera.connect());
        simulated.unplug();
        assertFalse(camera.toggleLight(), "the camera is gone");
        assertEquals(-1, camera.status());
        simulated.plugIn();
        assertFalse(camera.toggleLight(), "the old handle reaches nothing, camera back or not");
        assertEquals(0, simulated.status(), "the camera that came back is still powered off");

        assertEquals(Camera.Connection.CONNECTED, camera.reconnect());
        assertEquals(0x13, simulated.status(), "powered on again, extended mode");
        assertTrue(camera.toggleLight());
        assertTrue(camera.takePicture());
        assertEquals(1, simulated.saves());
        List<String> log = simulated.logLines();
        assertEquals("Close logfile.", log.get(log.size() - 1), "the release closed the log for good");
    }

    @Test
    void logOfOneTest() {
        assertEquals(Camera.Connection.CONNECTED, camera.connect());
        List<String> log = simulated.logLines();
        assertEquals("------ INIT ------------------------ INIT -------", log.get(0));
        assertTrue(log.contains("POWER on written."), log::toString);
    }

    @Test
    void powerOnWriteFailsOnce() {
        simulated.failWrites(1);
        // The library closes the camera, opens it again and repeats the power-on.
        assertEquals(Camera.Connection.CONNECTED, camera.connect());
        List<byte[]> sent = simulated.receivedReports();
        assertArrayEquals(new byte[] {0x00, 0x01}, sent.get(0));
        assertArrayEquals(new byte[] {0x00, 0x01}, sent.get(1));
        assertEquals(List.of(Duration.ofSeconds(2), Duration.ofSeconds(2), Duration.ofSeconds(1)),
                simulated.pauses().subList(0, 3));
    }

    @Test
    void everyWriteFailsDuringConnect() {
        simulated.failWrites(SimulatedCamera.ALWAYS);
        // The camera is open, so the library says it is: it never powered on, though, and
        // the host learns that only from the next command.
        assertEquals(Camera.Connection.CONNECTED, camera.connect());
        assertEquals(-1, camera.status());
        assertFalse(camera.toggleLight());
    }

    @Test
    void streamingCamera() {
        simulated.streamStatus(20);
        assertEquals(Camera.Connection.CONNECTED, camera.connect());
        // The power-on waits for the camera to fall silent and gives up after 32 passes:
        // 18.5 s in all where a quiet camera takes 3.5 s.
        assertEquals(Duration.ofMillis(18500), simulated.virtualTime());
        assertEquals(0x13, camera.status());
        simulated.streamStatus(0);
    }

    // A toggle reads the camera's answer itself: the host finds no new status after it. The
    // zoom-off byte of either model's usual state is another command's code (0x13 extended mode,
    // 0x01 power-on), which the simulated camera acts on instead, so the zoom stays on.
    @ParameterizedTest
    @CsvSource({"PANASONIC, 0x17, 0x13", "SOMIA, 0x05, 0x01"})
    void zoomCommandBytes(Model model, String zoomOn, String zoomOff) {
        simulated.attach(model);
        assertEquals(Camera.Connection.CONNECTED, camera.connect());
        simulated.clearRecords();
        assertTrue(camera.toggleZoom());
        assertEquals(-1, camera.status(), "the toggle read its answer");
        assertTrue(camera.toggleZoom());
        List<byte[]> sent = simulated.receivedReports();
        assertArrayEquals(new byte[] {0x00, Integer.decode(zoomOn).byteValue()}, sent.get(0));
        assertArrayEquals(new byte[] {0x00, Integer.decode(zoomOff).byteValue()}, sent.get(1));
        assertEquals(Integer.decode(zoomOn), simulated.status(), "still zoomed");
    }

    @Test
    void lightCommandBytes() {
        assertEquals(Camera.Connection.CONNECTED, camera.connect());
        simulated.clearRecords();
        // Extended mode comes up with the light on (0x13): the toggle sends the status without it.
        assertTrue(camera.toggleLight());
        assertTrue(camera.toggleLight());
        List<byte[]> sent = simulated.receivedReports();
        assertEquals(2, sent.size());
        assertArrayEquals(new byte[] {0x00, 0x03}, sent.get(0));
        assertArrayEquals(new byte[] {0x00, 0x13}, sent.get(1));
        assertEquals(List.of(Duration.ofSeconds(1), Duration.ofSeconds(1)), simulated.pauses());
    }
}
