package rizever_client_imaging.cam;

import java.io.File;

/**
 * Loads one of the native libraries for its host class: from the path in a system property when
 * it is set (absolute, or relative to the working directory), else by name from
 * {@code java.library.path}. A library that cannot be loaded fails with a message that says
 * what to set.
 */
final class NativeLibrary {
    private NativeLibrary() {
    }

    /**
     * Loads the library.
     *
     * @param property the system property that may name the library's file
     * @param name the library's name for {@link System#loadLibrary}
     * @param what how the message names the library, e.g. "the camera library"
     */
    static void load(String property, String name, String what) {
        String file = System.mapLibraryName(name);
        String how = "set the system property " + property + " to the path of " + file
                + ", or leave it unset and put the library's folder on java.library.path";
        String path = System.getProperty(property);
        try {
            if (path == null || path.isEmpty()) {
                System.loadLibrary(name);
                return;
            }
            // System.load takes only absolute paths; a relative one is meant from the working
            // directory.
            File f = new File(path).getAbsoluteFile();
            if (!f.isFile()) {
                throw new UnsatisfiedLinkError(property + "=" + path + ": there is no file " + f
                        + " (" + how + ")");
            }
            System.load(f.getPath());
        } catch (UnsatisfiedLinkError e) {
            if (e.getMessage() != null && e.getMessage().startsWith(property + "=")) {
                throw e;
            }
            UnsatisfiedLinkError told = new UnsatisfiedLinkError(
                    what + " could not be loaded: " + e.getMessage() + " (" + how + ")");
            told.initCause(e);
            throw told;
        }
    }
}
