import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.function.LongSupplier;

import nembrel.testkit.SimulatedCamera;
import nembrel.testkit.SimulatedCamera.Model;
import nembrel.testkit.SimulatedCameraTest;
import org.junit.jupiter.api.parallel.ResourceLock;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;
import rizever_client_imaging.cam.HIDWrapperW;

/**
 * The device calls each method makes, as the kit's class comment lists them for each model
 * (what unplugBeforeDeviceCall counts).
 */
@SimulatedCameraTest
@ResourceLock(SimulatedCamera.RESOURCE)
class DeviceCallsTest {
    private final HIDWrapperW camera = new HIDWrapperW();

    private static void calls(SimulatedCamera simulated, String what, long expected, LongSupplier call) {
        long before = simulated.deviceCalls();
        call.getAsLong();
        assertEquals(expected, simulated.deviceCalls() - before, what);
    }

    @ParameterizedTest
    @EnumSource(value = Model.class, names = {"PANASONIC", "SOMIA"})
    void eachMethodsDeviceCalls(Model model, SimulatedCamera simulated) {
        simulated.attach(model);
        boolean somia = model == Model.SOMIA;
        calls(simulated, "init", 0, camera::init);
        calls(simulated, "selectDevice", 2, camera::selectDevice);
        calls(simulated, "selectDevice, open already", 1, camera::selectDevice);
        calls(simulated, "openDevice", somia ? 1 : 7, camera::openDevice);
        calls(simulated, "getStatus", 1, camera::getStatus);
        calls(simulated, "toggleLight", 2, camera::toggleLight);
        calls(simulated, "toggleZoom", 2, camera::toggleZoom);
        calls(simulated, "freeze", 1, camera::freeze);
        calls(simulated, "unfreeze", 1, camera::unfreeze);
        calls(simulated, "save", 1, camera::save);
        calls(simulated, "resume", 2, camera::resume);
        calls(simulated, "unselect", 3, camera::unselect);
        calls(simulated, "unselect, none open", 0, camera::unselect);
        calls(simulated, "toggleLight, none open", 0, camera::toggleLight);
        calls(simulated, "unloadHID, none open", 1, camera::unloadHID);
        calls(simulated, "selectDevice again", 2, camera::selectDevice);
        calls(simulated, "unloadHID", 2, camera::unloadHID);
    }

    @ParameterizedTest
    @EnumSource(value = Model.class, names = {"PANASONIC", "SOMIA"})
    void aSessionsDeviceCalls(Model model, SimulatedCamera simulated) {
        simulated.attach(model);
        camera.init();
        long before = simulated.deviceCalls();
        camera.selectDevice();
        camera.openDevice();
        camera.toggleLight();
        camera.toggleZoom();
        camera.freeze();
        camera.unfreeze();
        camera.save();
        camera.resume();
        assertEquals(model == Model.SOMIA ? 12 : 18, simulated.deviceCalls() - before);
    }

    @ParameterizedTest
    @EnumSource(value = Model.class, names = {"PANASONIC", "SOMIA"})
    void aFailedPowerOnWrite(Model model, SimulatedCamera simulated) {
        simulated.attach(model);
        camera.init();
        camera.selectDevice();
        simulated.failWrites(1);
        // close, open, mode and the next write on top of the usual
        calls(simulated, "openDevice", model == Model.SOMIA ? 5 : 11, camera::openDevice);
    }
}
