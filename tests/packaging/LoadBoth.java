// A host of its own: loads both libraries by name only, as an installed host would, with no
// -Djava.library.path; prints where the JVM looked if one is missing.
public class LoadBoth {
    public static void main(String[] args) {
        for (String name : new String[] {"Nembrel", "Pellimor"}) {
            try {
                System.loadLibrary(name);
                System.out.println("loaded " + name);
            } catch (UnsatisfiedLinkError e) {
                System.out.println("FAIL: " + name + ": " + e.getMessage() + " (java.library.path="
                                   + System.getProperty("java.library.path") + ")");
                System.exit(1);
            }
        }
    }
}
