package rizever_client_imaging.cam;

// Frozen (docs/frozen.md): the package, the class and its native method's name and signature.
/**
 * The host's class for the file version library Pellimor.
 *
 * <p>The library is loaded once, when the class is first used: from the path in the system
 * property {@code pellimor.library} when it is set (absolute, or relative to the working
 * directory), else by its name ("Pellimor", that is Pellimor.dll on Windows, libPellimor.so on
 * Linux) from {@code java.library.path}. When it cannot be loaded, the first use of the class
 * fails with an {@link UnsatisfiedLinkError} that says what to set, and later uses with
 * {@link NoClassDefFoundError}.
 */
public class RadidOdiDLLDlg {
    static {
        NativeLibrary.load("pellimor.library", "Pellimor", "the version library");
    }

    /**
     * A handle on the version library; creating the first instance loads it.
     */
    public RadidOdiDLLDlg() {
    }

    /**
     * The file version of a file. Safe to call from several threads at once.
     *
     * @param path the file's path
     * @param unused has no effect
     * @return the version as "a.b.c.d", each part 0 to 65535, or "0.0.0.0" when the file has no
     *         readable version or the path cannot be used
     */
    public native String GetFileVersionInfoDLL(String path, int unused);
}
