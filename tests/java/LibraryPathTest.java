import nembrel.tests.Checks;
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
        try {
            if (camera) {
                long status = new HIDWrapperW().getStatus();
                if (loads) {
                    Checks.check("getStatus without a camera", -1L, status);
                }
            } else {
                String v = new RadidOdiDLLDlg().GetFileVersionInfoDLL("no-such-file.dll", 0);
                if (loads) {
                    Checks.check("the version of a missing file", "0.0.0.0", v);
                }
            }
            if (!loads) {
                Checks.fail("loaded a library from " + System.getProperty(property));
            }
        } catch (UnsatisfiedLinkError e) {
            String m = String.valueOf(e.getMessage());
            Checks.checkThat("the load fails only when the property names nothing, and says what to set",
                    !loads && m.contains(property + "=" + System.getProperty(property))
                            && m.contains("java.library.path") && m.contains(System.getProperty("user.dir")),
                    m);
            try {
                if (camera) {
                    new HIDWrapperW();
                } else {
                    new RadidOdiDLLDlg();
                }
                Checks.fail("a second use after the failed load worked");
            } catch (NoClassDefFoundError expected) {
                // as documented
            }
        }
        Checks.exit("library path (" + String.join(" ", args) + ")");
    }
}
