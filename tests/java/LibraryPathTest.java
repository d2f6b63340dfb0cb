import rizever_client_imaging.cam.HIDWrapperW;

/**
 * How the class finds the camera library named by -Dnembrel.library. Argument: "loads" (the
 * property names the library, relative to the working directory) or "fails" (it names
 * nothing): the first use must say what to set, and later uses fail as for any class whose
 * initialisation failed.
 */
public class LibraryPathTest {
    public static void main(String[] args) {
        boolean loads = args.length > 0 && args[0].equals("loads");
        int failures = 0;
        try {
            long status = new HIDWrapperW().getStatus();
            if (!loads) {
                System.err.println("FAIL: loaded a library from " + System.getProperty("nembrel.library"));
                failures++;
            } else if (status != -1L) {
                System.err.println("FAIL: getStatus without a camera gave " + status);
                failures++;
            }
        } catch (UnsatisfiedLinkError e) {
            String m = String.valueOf(e.getMessage());
            if (loads || !m.contains("nembrel.library=" + System.getProperty("nembrel.library"))
                    || !m.contains("java.library.path") || !m.contains(System.getProperty("user.dir"))) {
                System.err.println("FAIL: " + m);
                failures++;
            }
            try {
                new HIDWrapperW();
                System.err.println("FAIL: a second use after the failed load worked");
                failures++;
            } catch (NoClassDefFoundError expected) {
                // as documented
            }
        }
        System.out.println(failures == 0 ? "passed" : failures + " failure(s)");
        System.exit(failures == 0 ? 0 : 1);
    }
}
