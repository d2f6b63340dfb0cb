import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

import org.junit.jupiter.api.extension.BeforeAllCallback;
import org.junit.jupiter.api.extension.ExtensionContext;

/** A class setup of the host's own that waits until HeldCameraTest holds the camera. */
public class SlowSetup implements BeforeAllCallback {
    static final CountDownLatch CAMERA_HELD = new CountDownLatch(1);
    static final CountDownLatch KIT_NEXT = new CountDownLatch(1);

    @Override
    public void beforeAll(ExtensionContext context) throws InterruptedException {
        CAMERA_HELD.await(30, TimeUnit.SECONDS);
        KIT_NEXT.countDown();
    }
}
