import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;

import nembrel.tests.Checks;
import rizever_client_imaging.cam.RadidOdiDLLDlg;

/**
 * Drives RadidOdiDLLDlg.GetFileVersionInfoDLL in a real JVM: the fixture table, file names
 * beyond ASCII, paths that must be refused, and many threads at once. Run it in a UTF-8 locale. Usage: PellimorJniTest FIXTURES_DIR SCRATCH_DIR
 */
public class PellimorJniTest {
    private static int utf8Length(String s) {
        return s.getBytes(java.nio.charset.StandardCharsets.UTF_8).length;
    }

    public static void main(String[] args) throws Exception {
        Path fixtures = Paths.get(args[0]).toAbsolutePath();
        Path scratch = Files.createDirectories(Paths.get(args[1]).toAbsolutePath());
        RadidOdiDLLDlg dlg = new RadidOdiDLLDlg();

        List<String[]> cases = new ArrayList<>();
        for (String line : Files.readAllLines(fixtures.resolve("cases.txt"))) {
            String[] row = line.split("\t");
            cases.add(row);
            Checks.check(row[0] + " (" + row[3] + ")", row[1],
                   dlg.GetFileVersionInfoDLL(fixtures.resolve(row[0]).toString(), 0));
        }

        String v1234 = fixtures.resolve("v1234.dll").toString();
        String v65535 = fixtures.resolve("v65535.dll").toString();
        // The file names below are made by this JVM, which writes them in its own encoding.
        String jnu = System.getProperty("sun.jnu.encoding");
        if (!"UTF-8".equals(jnu)) {
            Checks.fail("the JVM writes file names as " + jnu + ", not UTF-8: run it in a UTF-8 locale");
        }
        // Files named with characters beyond ASCII are found by the name the file system holds
        // (UTF-8). Under the name a Latin-1 narrowing of "caf\u00e9.dll" would open lies a decoy of
        // another version; its name is no UTF-8, so the shell makes it.
        String[][] named = {
            {"caf\u00e9.dll", "U+00E9"},
            {"\u7248\u672c.dll", "CJK characters"},
            {"\ud83d\ude00.dll", "an emoji (a surrogate pair)"},
        };
        for (String[] n : named) {
            Path file = scratch.resolve(n[0]);
            Files.copy(Paths.get(v1234), file, java.nio.file.StandardCopyOption.REPLACE_EXISTING);
        }
        new ProcessBuilder("sh", "-c", "cp \"$1\" \"$2/$(printf 'caf\\351.dll')\"", "sh", v65535, scratch.toString())
            .inheritIO().start().waitFor();
        for (String[] n : named) {
            Checks.check(n[1], "1.2.3.4", dlg.GetFileVersionInfoDLL(scratch.resolve(n[0]).toString(), 0));
        }
        Checks.check("a lone high surrogate", "0.0.0.0", dlg.GetFileVersionInfoDLL(scratch + "/\ud83d.dll", 0));

        // A path of exactly PATH_MAX - 1 bytes (Linux: 4095) is used whole; one byte more and it
        // is refused, though its first 4095 bytes name a file with a version. The link's name of
        // 100 times U+00E9 makes the path longer in bytes than in characters.
        String prefix = scratch.toString() + "/";
        String name = "\u00e9".repeat(100);
        int pathMax = 4096;
        int room = pathMax - 1 - utf8Length(prefix) - utf8Length(name);
        if (room % 2 != 0) {
            name += "a";
            room--;
        }
        String longest = prefix + "./".repeat(room / 2) + name;
        Path link = scratch.resolve(name);
        Files.deleteIfExists(link);
        Files.createSymbolicLink(link, Paths.get(v1234));
        Checks.check("the path's length in bytes", Integer.toString(pathMax - 1), Integer.toString(utf8Length(longest)));
        Checks.check("PATH_MAX - 1 bytes", "1.2.3.4", dlg.GetFileVersionInfoDLL(longest, 0));
        Checks.check("PATH_MAX bytes", "0.0.0.0", dlg.GetFileVersionInfoDLL(longest + "x", 0));
        Checks.check("embedded NUL", "0.0.0.0", dlg.GetFileVersionInfoDLL(v1234 + "\u0000.txt", 0));
        Checks.check("null path", "0.0.0.0", dlg.GetFileVersionInfoDLL(null, 0));
        Checks.check("empty path", "0.0.0.0", dlg.GetFileVersionInfoDLL("", 0));
        Checks.check("a directory", "0.0.0.0", dlg.GetFileVersionInfoDLL(fixtures.toString(), 0));
        Checks.check("second argument", "1.2.3.4", dlg.GetFileVersionInfoDLL(v1234, Integer.MIN_VALUE));

        // Paths that are no regular file, or cannot be read: each "0.0.0.0", at once, never a
        // hang on a FIFO without a writer or a stream from a device.
        Path fifo = scratch.resolve("fifo");
        Files.deleteIfExists(fifo);
        new ProcessBuilder("mkfifo", fifo.toString()).inheritIO().start().waitFor();
        Path dangling = scratch.resolve("dangling");
        Files.deleteIfExists(dangling);
        Files.createSymbolicLink(dangling, scratch.resolve("nothing-here"));
        Path unreadable = scratch.resolve("unreadable.dll");
        Files.copy(Paths.get(v1234), unreadable, java.nio.file.StandardCopyOption.REPLACE_EXISTING);
        new ProcessBuilder("chmod", "000", unreadable.toString()).inheritIO().start().waitFor();
        boolean root = "root".equals(System.getProperty("user.name"));
        String[][] hostile = {
            {"a FIFO", fifo.toString()},
            {"/dev/zero", "/dev/zero"},
            {"/dev/urandom", "/dev/urandom"},
            {"/dev/null", "/dev/null"},
            {"a directory", scratch.toString()},
            {"a dangling link", dangling.toString()},
            {"a path of 300 characters", "/" + "d".repeat(299)},
            {"a name in CJK characters that does not exist", scratch + "/\u4e2d\u6587.dll"},
            {"an empty path", ""},
            {"a relative path that names nothing", "no/such/file.dll"},
        };
        for (String[] h : hostile) {
            long t0 = System.nanoTime();
            Checks.check(h[0], "0.0.0.0", dlg.GetFileVersionInfoDLL(h[1], 0));
            long ms = (System.nanoTime() - t0) / 1_000_000;
            if (ms > 1000) {
                Checks.fail(h[0] + " took " + ms + " ms");
            }
        }
        // Root reads any file, so the unreadable one is only unreadable for others.
        Checks.check("an unreadable file", root ? "1.2.3.4" : "0.0.0.0", dlg.GetFileVersionInfoDLL(unreadable.toString(), 0));
        Files.deleteIfExists(fifo);
        Files.deleteIfExists(dangling);
        Files.deleteIfExists(unreadable);

        String first = dlg.GetFileVersionInfoDLL(v1234, 0);
        String second = dlg.GetFileVersionInfoDLL(v1234, 0);
        if (first == second) {
            Checks.fail("two calls returned the same string object");
        }

        // Many threads at once, each checking every row many times.
        ExecutorService pool = Executors.newFixedThreadPool(8);
        List<Future<Integer>> results = new ArrayList<>();
        for (int t = 0; t < 8; t++) {
            results.add(pool.submit(() -> {
                int wrong = 0;
                for (int round = 0; round < 200; round++) {
                    for (String[] row : cases) {
                        String got = dlg.GetFileVersionInfoDLL(fixtures.resolve(row[0]).toString(), round);
                        if (!row[1].equals(got)) wrong++;
                    }
                }
                return wrong;
            }));
        }
        pool.shutdown();
        if (!pool.awaitTermination(60, TimeUnit.SECONDS)) {
            Checks.fail("threads did not finish in 60 s");
        }
        for (Future<Integer> r : results) {
            if (r.get() != 0) {
                Checks.fail(r.get() + " wrong answers on a thread");
            }
        }
        Files.deleteIfExists(link);
        for (String[] n : named) {
            Files.deleteIfExists(scratch.resolve(n[0]));
        }
        new ProcessBuilder("sh", "-c", "rm -f \"$1/$(printf 'caf\\351.dll')\"", "sh", scratch.toString())
            .inheritIO().start().waitFor();

        Checks.exit("version library in the JVM");
    }
}
