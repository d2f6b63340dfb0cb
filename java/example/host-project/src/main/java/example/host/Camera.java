package example.host;

import rizever_client_imaging.cam.HIDWrapperW;

/**
 * The camera as an imaging application uses it: connect, read the status, switch the light,
 * take a picture, let go. It calls the camera library through {@link HIDWrapperW}, which
 * blocks while the camera answers: call it off the user interface's event thread.
 */
public final class Camera {
    /** What {@link #connect()} found. */
    public enum Connection {
        /** The camera is open and powered on. */
        CONNECTED,
        /** The system lists no HID device at all. */
        NO_DEVICES,
        /** HID devices, but no camera among them. */
        NO_CAMERA,
        /** A camera was found but could not be opened. */
        NOT_OPENED
    }

    /** The status reports a read can find waiting: the HID layer keeps no more. */
    private static final int MAX_QUEUED = 64;

    private final HIDWrapperW camera = new HIDWrapperW();

    /**
     * Finds the camera, opens it and powers it on.
     *
     * @return what was found
     */
    public Connection connect() {
        long order = camera.init();
        if (order == 0) {
            return Connection.NO_DEVICES;
        }
        if (order < 0) {
            return Connection.NO_CAMERA;
        }
        if (camera.selectDevice() != 1 || camera.openDevice() != 1) {
            return Connection.NOT_OPENED;
        }
        return Connection.CONNECTED;
    }

    /**
     * The camera's present status: every waiting report read, the last status kept. A -1 from
     * {@code getStatus} does not end the queue: the Somia model's notice after a save is a
     * report without a status and gives -1 too, with the unfreeze's status behind it; so all the
     * reports the HID layer can hold are read.
     *
     * @return the status byte (0x01 power, 0x02 extended mode, 0x04 zoom, 0x08 frozen,
     *         0x10 light), or -1 when no status report was waiting (right after
     *         {@link #connect()} with the Panasonic model, whose answers the library has read)
     */
    public int status() {
        long last = -1;
        for (int i = 0; i < MAX_QUEUED; i++) {
            long s = camera.getStatus();
            if (s >= 0) {
                last = s;
            }
        }
        return (int) last;
    }

    /**
     * Switches the light on or off, from the camera's present status.
     *
     * @return whether the command reached the camera
     */
    public boolean toggleLight() {
        status();
        return camera.toggleLight() > 0;
    }

    /**
     * Switches the zoom on or off, from the camera's present status.
     *
     * @return whether the command reached the camera
     */
    public boolean toggleZoom() {
        status();
        return camera.toggleZoom() == 2;
    }

    /**
     * Takes a picture: freezes the image, saves it and unfreezes it.
     *
     * @return whether the freeze and the save reached the camera
     */
    public boolean takePicture() {
        boolean frozen = camera.freeze() == 0;
        boolean saved = camera.save() == 0;
        camera.unfreeze();
        return frozen && saved;
    }

    /** Powers the camera off and lets it go. */
    public void disconnect() {
        camera.unselect();
    }

    /**
     * Connects again after a command reported the camera gone (a command gave false, the
     * status -1): lets go of the camera first, since the library keeps its handle on the
     * device that went away through {@code init} and {@code selectDevice}, and a camera that
     * is plugged back in is a new device. The library's log was closed by the first release
     * and stays closed.
     *
     * @return what was found
     */
    public Connection reconnect() {
        camera.unloadHID();
        return connect();
    }
}
