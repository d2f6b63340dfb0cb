package rizever_client_imaging.cam;

// Frozen (docs/frozen.md): the package, the class and its native methods' names and signatures
// are how the host's JVM binds the library's exports.
/**
 * The intraoral camera, through the native methods of the camera library libNembrel.
 *
 * <h2>Loading</h2>
 * The library is loaded once, when the class is first used: from the path in the system
 * property {@code nembrel.library} when it is set (an absolute path, or a relative one taken
 * against the working directory), else by its name ("Nembrel", that is {@code libNembrel.so})
 * from {@code java.library.path}. When it cannot be loaded, the first use throws an
 * {@link UnsatisfiedLinkError} that says what to set; every later use of the class then throws
 * {@link NoClassDefFoundError}, as for any class whose initialisation failed.
 *
 * <h2>A session</h2>
 * <ol>
 * <li>{@link #init()} finds the camera among the HID devices;</li>
 * <li>{@link #selectDevice()} opens it;</li>
 * <li>{@link #openDevice()} powers it on (and, for the Panasonic model, turns extended mode on);</li>
 * <li>the commands: {@link #getStatus()}, {@link #toggleLight()}, {@link #toggleZoom()},
 *     {@link #freeze()}, {@link #unfreeze()}, {@link #save()}, {@link #resume()};</li>
 * <li>{@link #unselect()} powers the camera off and releases it ({@link #unloadHID()} releases
 *     it without powering it off).</li>
 * </ol>
 * Each method states its own results; they are not one convention (for example
 * {@code selectDevice} gives 1 on success, {@code toggleLight} 2, {@code freeze} 0).
 *
 * <h2>Blocking and threads</h2>
 * Several methods pause the calling thread while the camera answers: {@code openDevice} about
 * 3.5 s (up to about 21 s when the camera does not take the power-on), {@code setExtended}
 * 1.5 s, {@code toggleLight} 1 s, {@code toggleZoom} 0.8 s, {@code unselect} 1 s,
 * {@code unloadHID} 0.5 s. Call them off a user interface's event thread (Swing's event
 * dispatch thread, the JavaFX application thread), or the interface freezes meanwhile. Calls
 * from several threads are serialised: a call that arrives while another runs waits for it,
 * pauses included (up to about 21 s for a power-on that fails). All instances share the one
 * camera and its state.
 *
 * <h2>When the camera is pulled out</h2>
 * A camera pulled out while the library holds it open is gone for good for that handle: every
 * write and read on it fails, also once the camera is plugged back in, which makes it a new
 * device. The calls say so by their failure results: {@link #toggleLight()} and
 * {@link #toggleZoom()} give 0, {@link #freeze()}, {@link #unfreeze()} and {@link #save()}
 * give 1, {@link #getStatus()} gives -1 (the log shows the HID layer's "No such device" for a
 * failed toggle, only " - FAILED" for a failed freeze, unfreeze or save). The library keeps its
 * handle through {@link #init()} and {@link #selectDevice()}, which then give 1 again while
 * every command still fails; {@link #openDevice()} gives 1 too when the camera went after its
 * power-on write (the dead handle stays open), so a host learns it from the next command. To
 * go on, the host must:
 * <ol>
 * <li>release the camera: {@link #unselect()} or {@link #unloadHID()} (either lets go of the
 *     dead handle; the first also tries to power the camera off);</li>
 * <li>once the camera is back, call {@link #init()}, {@link #selectDevice()} and
 *     {@link #openDevice()} again, as at the start.</li>
 * </ol>
 * The release closes the log for the rest of the process (see below): the calls of the new
 * session leave no lines.
 *
 * <h2>The log</h2>
 * Loading the library opens its log, {@code HIDWrapperJ.log}, in the process's working
 * directory, and every call writes its steps there. {@link #unselect()} and
 * {@link #unloadHID()} close it for the rest of the process: later calls, even of a new
 * session, leave no lines.
 *
 * <h2>The status byte</h2>
 * {@link #getStatus()} gives the camera's status byte; its bits:
 * <table>
 * <caption>Status bits</caption>
 * <tr><th>bit</th><th>set when</th></tr>
 * <tr><td>0x01</td><td>the camera is powered on</td></tr>
 * <tr><td>0x02</td><td>extended mode is on</td></tr>
 * <tr><td>0x04</td><td>the zoom is on</td></tr>
 * <tr><td>0x08</td><td>the picture is frozen</td></tr>
 * <tr><td>0x10</td><td>the light is on</td></tr>
 * </table>
 * The other bits are not used.
 */
public class HIDWrapperW {
    static {
        NativeLibrary.load("nembrel.library", "Nembrel", "the camera library");
    }

    /**
     * A handle on the camera. Creating the first instance loads the library (see the class
     * comment); all instances share the one camera.
     */
    public HIDWrapperW() {
    }

    /**
     * Finds the camera: lists the HID devices and chooses the first Panasonic (USB id
     * 04da:091a) or Somia (301c:da11) camera. Forgets the camera chosen before. Does not pause.
     *
     * @return the camera's position in the HID device list (1 for the first entry), plus 1000
     *         for the Somia model; 0 when there is no HID device at all; -1 when there are
     *         devices but no camera among them
     */
    public native long init();

    /**
     * Opens the camera that {@link #init()} chose. Does not pause.
     *
     * @return 1 when the camera is open (also when it already was), 0 when it could not be
     *         opened or {@code init} chose no camera
     */
    public native long selectDevice();

    /**
     * Powers the open camera on; for the Panasonic model also turns extended mode on. Blocks
     * about 3.5 s for the Panasonic model and 1 s for the Somia model; a camera that keeps
     * sending status reports adds at most 16 s. When the camera does not take the power-on it
     * is opened again and retried, up to about 21 s in all.
     *
     * @return 1 when the library holds a camera handle at the end: also when every power-on
     *         write failed (the camera never powered on) or the camera went after the power-on
     *         write (the handle is dead), which only the next command tells; 0 when no camera
     *         is open at the end (none was selected, or a power-on write failed and the camera,
     *         gone, could not be opened again)
     */
    public native long openDevice();

    /**
     * Turns extended mode on, unless the last status byte read says it is on already. Blocks
     * about 1.5 s after writing the command.
     *
     * @return 1 when the command was written, or tried and the write failed (see the log); 0
     *         when extended mode was already on or no camera is open
     */
    public native long setExtended();

    /**
     * Powers the camera off and releases it, then closes the log for the rest of the process.
     * Blocks about 1 s when a camera was open. The camera can be selected again without a new
     * {@link #init()}.
     *
     * @return 0, always
     */
    public native long unselect();

    /**
     * Releases the camera without powering it off, then closes the log for the rest of the
     * process. Blocks about 0.5 s.
     *
     * @return 0, always
     */
    public native long unloadHID();

    /**
     * Reads the next report the camera has queued, without waiting for one. Does not pause.
     *
     * <p>A -1 does not mean that the queue is empty: the Somia model's notice after
     * {@link #save()} carries no status and gives -1, with the next status behind it. To reach
     * the camera's present status with every model, read as many reports as the HID layer
     * keeps for a device (64), skip the -1s and keep the last status. Right after
     * {@link #openDevice()} the Panasonic model's answers were read by the library already (-1;
     * the camera is at 0x13, powered on, extended mode and light on), while the Somia model's
     * power-on answer, 0x01, waits.
     *
     * @return the status byte, 0 to 255 (bits in the class comment); -1 when no new report is
     *         waiting, when no camera is open, or when the report carried no status (the Somia
     *         model's notice after {@link #save()})
     */
    public native long getStatus();

    /**
     * The camera's serial number; the library reads none from the camera. Does not pause.
     *
     * @return an empty string
     */
    public native String getSerialNumber();

    /**
     * Sends the resume command (the last status byte with the frozen bit set), then reads one
     * queued status report. Does not pause.
     *
     * @return 1 when a camera is open (also when the write failed: see the log), 0 when none is
     */
    public native long resume();

    /**
     * Toggles the light, from the last status byte read: read the queued reports with
     * {@link #getStatus()} first so that it acts on the camera's present state. Blocks about
     * 1 s after writing, then reads one status report.
     *
     * @return the length of the command report when it was written (2 for every model so far:
     *         test for more than 0), 0 when no camera is open or the write failed
     */
    public native long toggleLight();

    /**
     * Toggles the zoom, from the last status byte read (see {@link #toggleLight()}). Blocks
     * about 0.8 s after writing, then reads one status report.
     *
     * @return the length of the command report when it was written (2 for every model so far:
     *         test for more than 0), 0 when no camera is open or the write failed
     */
    public native long toggleZoom();

    /**
     * Freezes the picture. Does not pause.
     *
     * @return 0 when the command was written or no camera is open, 1 when the write failed
     */
    public native long freeze();

    /**
     * Unfreezes the picture. Does not pause.
     *
     * @return 0 when the command was written or no camera is open, 1 when the write failed
     */
    public native long unfreeze();

    /**
     * Sends the save command. Does not pause.
     *
     * @return 0 when the command was written or no camera is open, 1 when the write failed
     */
    public native long save();
}
