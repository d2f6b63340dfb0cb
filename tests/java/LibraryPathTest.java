import rizever_client_imaging.cam.HIDWrapperW;
import rizever_client_imaging.cam.RadidOdiDLLDlg;

/**
 * How a host class finds its library named by -Dnembrel.library or -Dpellimor.library.
 * Arguments: "camera" or "version", then "loads" (the property names the library, relative to
 * the working directory) or "fails" (it names nothing): the first use must say what to set, and
 * later uses fail as for any class whose initialisation failed.
 */
public class LibraryPathTest {
    public static void main(String[] args) {
        boolean camera = args.length > 0 && args[0].equals("camera");
        boolean loads = args.length > 1 && args[1].equals("loads");
        String property = camera ? "nembrel.library" : "pellimor.library";
        int failures = 0;
        try {
            if (camera) {
                long status = new HIDWrapperW().getStatus();
                if (loads && status != -1L) {
                    System.err.println("FAIL: getStatus without a camera gave " + status);
                    failures++;
                }
            } else {
                String v = new RadidOdiDLLDlg().GetFileVersionInfoDLL("no-such-file.dll", 0);
                if (loads && !"0.0.0.0".equals(v)) {
                    System.err.println("FAIL: the version of a missing file was " + v);
                    failures++;
                }
            }
            if (!loads) {
                System.err.println("FAIL: loaded a library from " + System.getProperty(property));
                failures++;
            }
        } catch (UnsatisfiedLinkError e) {
            String m = String.valueOf(e.getMessage());
            if (loads || !m.contains(property + "=" + System.getProperty(property))
                    || !m.contains("java.library.path") || !m.contains(System.getProperty("user.dir"))) {
                System.err.println("FAIL: " + m);
                failures++;
            }
            try {
                if (camera) {
                    new HIDWrapperW();
                } else {
                    new RadidOdiDLLDlg();
                }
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
