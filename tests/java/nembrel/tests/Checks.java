package nembrel.tests;

import java.util.Objects;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The checks the JVM tests share. A test runs all its checks, whatever fails: each failure is
 * printed as "FAIL what: ..." and counted, and {@link #exit(String)} ends the run with status 1
 * when any failed.
 */
public final class Checks {
    private static final AtomicInteger failures = new AtomicInteger();

    private Checks() {}

    /** That {@code actual} equals {@code expected}; texts are shown quoted, so that an empty one shows. */
    public static void check(String what, Object expected, Object actual) {
        if (!Objects.equals(expected, actual)) {
            fail(what + ": expected " + shown(expected) + ", got " + shown(actual));
        }
    }

    /** That {@code ok} holds; {@code shown} is what the failure shows of it. */
    public static void checkThat(String what, boolean ok, Object shown) {
        if (!ok) {
            fail(what + ": " + shown);
        }
    }

    /** A failure found by the test's own means. */
    public static void fail(String message) {
        failures.incrementAndGet();
        System.err.println("FAIL " + message);
    }

    public static int failures() {
        return failures.get();
    }

    /** Ends the run: status 0 and "{@code what} passed" when every check held, else status 1. */
    public static void exit(String what) {
        int n = failures.get();
        if (n > 0) {
            System.err.println(what + ": " + n + " check(s) failed");
            System.exit(1);
        }
        System.out.println(what + " passed");
        System.exit(0);
    }

    private static String shown(Object value) {
        return value instanceof String ? "\"" + value + "\"" : String.valueOf(value);
    }
}
