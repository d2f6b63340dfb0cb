import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicLong;
import java.util.function.LongPredicate;
import java.util.function.ToLongFunction;

import nembrel.tests.Checks;
import rizever_client_imaging.cam.HIDWrapperW;

/**
 * A host that calls the camera library from several threads at once (a status poller beside a
 * UI thread), with the simulated camera preloaded: the JVM must not crash, and every result must
 * be one the call can give. Arguments: threads, calls per thread.
 */
public class CameraThreadsTest {
    private static final class Call {
        final String name;
        final int weight;
        final ToLongFunction<HIDWrapperW> run;
        final LongPredicate allowed;

        Call(String name, int weight, ToLongFunction<HIDWrapperW> run, LongPredicate allowed) {
            this.name = name;
            this.weight = weight;
            this.run = run;
            this.allowed = allowed;
        }
    }

    private static LongPredicate oneOf(long... values) {
        return r -> {
            for (long v : values) {
                if (r == v) {
                    return true;
                }
            }
            return false;
        };
    }

    // The host's mix: mostly status polls and toggles, now and then a discovery or a release.
    // The simulated list holds a keyboard receiver, then the camera: the order number is 2.
    private static final Call[] MIX = {
        new Call("init", 2, HIDWrapperW::init, oneOf(2)),
        new Call("selectDevice", 4, HIDWrapperW::selectDevice, oneOf(0, 1)),
        new Call("openDevice", 3, HIDWrapperW::openDevice, oneOf(0, 1)),
        new Call("getStatus", 12, HIDWrapperW::getStatus, r -> r >= -1 && r <= 255),
        new Call("toggleLight", 4, HIDWrapperW::toggleLight, oneOf(0, 2)),
        new Call("toggleZoom", 4, HIDWrapperW::toggleZoom, oneOf(0, 2)),
        new Call("freeze", 1, HIDWrapperW::freeze, oneOf(0, 1)),
        new Call("resume", 1, HIDWrapperW::resume, oneOf(0, 1)),
        new Call("getSerialNumber", 1, c -> c.getSerialNumber().isEmpty() ? 1 : 0, oneOf(1)),
        new Call("unselect", 1, HIDWrapperW::unselect, oneOf(0)),
    };

    public static void main(String[] args) throws Exception {
        int threads = args.length > 0 ? Integer.parseInt(args[0]) : 4;
        int callsPerThread = args.length > 1 ? Integer.parseInt(args[1]) : 2000;
        List<Call> pick = new ArrayList<>();
        for (Call c : MIX) {
            for (int i = 0; i < c.weight; i++) {
                pick.add(c);
            }
        }

        AtomicLong made = new AtomicLong();
        List<String> wrong = new ArrayList<>();
        CountDownLatch start = new CountDownLatch(1);
        List<Thread> workers = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            final long seed = 7919L * t + 1;
            Thread w = new Thread(() -> {
                HIDWrapperW cam = new HIDWrapperW(); // each thread its own, as separate host parts would
                Random rng = new Random(seed);
                try {
                    start.await();
                } catch (InterruptedException e) {
                    return;
                }
                for (int i = 0; i < callsPerThread; i++) {
                    Call c = pick.get(rng.nextInt(pick.size()));
                    long r = c.run.applyAsLong(cam);
                    made.incrementAndGet();
                    if (!c.allowed.test(r)) {
                        synchronized (wrong) {
                            wrong.add(c.name + " gave " + r);
                        }
                    }
                }
            }, "caller-" + t);
            workers.add(w);
            w.start();
        }
        long t0 = System.nanoTime();
        start.countDown();
        for (Thread w : workers) {
            w.join();
        }
        double ms = (System.nanoTime() - t0) / 1e6;

        // Whatever the threads left behind, a last release in one thread still works.
        HIDWrapperW cam = new HIDWrapperW();
        long last = cam.unselect();

        long expected = (long) threads * callsPerThread;
        System.out.printf("%d threads, %d calls (%d expected) in %.0f ms, %d unexpected results%n", threads,
                made.get(), expected, ms, wrong.size());
        Checks.check("calls made", expected, made.get());
        Checks.check("the last unselect", 0L, last);
        for (int i = 0; i < Math.min(10, wrong.size()); i++) {
            Checks.fail(wrong.get(i));
        }
        Checks.checkThat("no more unexpected results", wrong.size() <= 10, wrong.size() - 10 + " more");
        Checks.exit("camera threads test");
    }
}
