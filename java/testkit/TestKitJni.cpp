// The Java test kit's native part (class nembrel.testkit.SimulatedCamera, built with it): it
// puts the simulated camera into the JVM's global scope before the camera library is loaded, and
// drives it through the control functions of SimCamera.h.
//
// Why that is enough: the JVM loads every JNI library with RTLD_LAZY and without RTLD_GLOBAL, so
// libNembrel.so, loaded later by HIDWrapperW, brings its own hidapi (libnembrel-hidapi-hidraw.so.0,
// whose functions are named nembrel_hid_*: third_party/hidapi/NembrelHidapi.h) into a scope of
// its own. The loader resolves its references in the global scope first (the java launcher and
// what it links, then the objects opened with RTLD_GLOBAL, in load order) and in that local scope
// after. Nothing else defines those names, so the simulated camera opened here with RTLD_GLOBAL
// is where libNembrel's HID calls, and its msleep (simulated-camera/VirtualClock.cpp), land. A libNembrel loaded
// before has its references bound already (at load: BIND_NOW), so a kit installed after it must
// refuse.
#include "SimCamera.h"
#include "StandInCheck.h"
#include "NembrelJni.h"
#include "LibraryReset.h"
#include "nembrel_testkit_SimulatedCamera.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <mutex>
#include <new>

#ifndef NEMBREL_TESTKIT_SIMCAMERA
#error "NEMBREL_TESTKIT_SIMCAMERA: the simulated camera's installed absolute path"
#endif

namespace {

// The symbol by which a loaded object shows that it is a camera library, whatever its file name.
constexpr const char *kCameraSymbol = NEMBREL_JNI_SYMBOL(init);
// The longest manufacturer text the Java side lets through.
constexpr jsize kManufacturerLimit = 255;
// The longest input report the simulated camera queues.
constexpr jsize kReportLimit = 256;

// The control functions, looked up in the one simulated camera the kit opened.
struct Simulator {
    decltype(&simcam_reset) reset;
    decltype(&simcam_add_device) addDevice;
    decltype(&simcam_add_camera) addCamera;
    decltype(&simcam_unplug) unplug;
    decltype(&simcam_plug) plug;
    decltype(&simcam_unplug_before_call) unplugBeforeCall;
    decltype(&simcam_unplugged) unplugged;
    decltype(&simcam_fail_writes) failWrites;
    decltype(&simcam_fail_reads) failReads;
    decltype(&simcam_stream_status) streamStatus;
    decltype(&simcam_saves) saves;
    decltype(&simcam_write_count) writeCount;
    decltype(&simcam_write_at) writeAt;
    decltype(&simcam_pause_count) pauseCount;
    decltype(&simcam_pause_ns_at) pauseNsAt;
    decltype(&simcam_clock_ns) clockNs;
    decltype(&simcam_clear_records) clearRecords;
    decltype(&simcam_fail_opens) failOpens;
    decltype(&simcam_close_throws) closeThrows;
    decltype(&simcam_queue_report) queueReport;
    decltype(&simcam_set_error) setError;
    decltype(&simcam_clear_error) clearError;
    decltype(&simcam_write_delivered) writeDelivered;
    decltype(&simcam_device_calls) deviceCalls;
    decltype(&simcam_state) state;
    decltype(&simcam_release) release;
};

// The log of the present test: a descriptor of its own on the file the library opened at the
// last reset, and where that reset's banner line starts. Under gInstallLock.
struct TestLog {
    int fd = -1;
    off_t start = 0;
    // That banner line as the reset found it, time stamp and line feed included: another
    // process's trim moves it forward in the file, and it is looked for again there.
    char banner[512] = "";
    size_t bannerLength = 0;
    char problem[512] = "";
    // Another process seen with the log open for writing since the reset, 0 for none.
    long sharedWith = 0;
};
TestLog gLog;

std::mutex gInstallLock;
Simulator gSim;                  // written once, under gInstallLock, before gReady is set
std::atomic<bool> gReady{false};

void throwNew(JNIEnv *env, const char *cls, const char *message)
{
    if (env->ExceptionCheck()) {
        return;
    }
    jclass c = env->FindClass(cls);
    if (c != nullptr) {
        env->ThrowNew(c, message);
    }
}

// Runs body with the simulator, or gives fallback with an IllegalStateException thrown when the
// kit is not installed. No C++ exception crosses into the JVM.
template <class R, class F> R withSimulator(JNIEnv *env, R fallback, F body)
{
    if (!gReady.load(std::memory_order_acquire)) {
        throwNew(env, "java/lang/IllegalStateException",
                 "the simulated camera is not loaded: SimulatedCamera.install() must succeed first");
        return fallback;
    }
    try {
        return body(gSim);
    } catch (...) {
        throwNew(env, "java/lang/IllegalStateException", "the simulated camera failed (out of memory?)");
        return fallback;
    }
}

template <class F> bool bind(void *handle, const char *name, F &fn)
{
    void *p = dlsym(handle, name);
    fn = reinterpret_cast<F>(p);
    return p != nullptr;
}

// The file of the object that defines an address, or "" when none does.
const char *objectOf(const void *address, const void **base = nullptr)
{
    Dl_info info;
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    if (base != nullptr) {
        *base = info.dli_fbase;
    }
    return info.dli_fname;
}

// Whether the loaded object named so defines the symbol itself (not through a dependency).
bool definesItself(const char *name, const char *symbol)
{
    void *h = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (h == nullptr) {
        return false;
    }
    Dl_info info;
    void *sym = dlsym(h, symbol);
    bool same = sym != nullptr && dladdr(sym, &info) != 0 && info.dli_fname != nullptr &&
                strcmp(info.dli_fname, name) == 0;
    dlclose(h);
    return same;
}

// The loaded objects' names, copied while the loader's list is held; then looked at one by one.
struct LoadedNames {
    char pool[65536];
    size_t used = 0;
    size_t offsets[1024];
    size_t count = 0;
    bool complete = true;
};

int collect(struct dl_phdr_info *info, size_t, void *data)
{
    auto *names = static_cast<LoadedNames *>(data);
    if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') {
        return 0; // the executable: no camera library
    }
    size_t n = strlen(info->dlpi_name) + 1;
    if (names->count == sizeof names->offsets / sizeof names->offsets[0] || n > sizeof names->pool - names->used) {
        names->complete = false;
        return 1;
    }
    memcpy(names->pool + names->used, info->dlpi_name, n);
    names->offsets[names->count++] = names->used;
    names->used += n;
    return 0;
}

enum class Loaded { None, Camera, Unknown };

// Whether a camera library is loaded already, with its file name in out. More objects than the
// kit can look through give Unknown, so that it never goes on without knowing.
Loaded loadedCameraLibrary(char *out, size_t size)
{
    static LoadedNames names; // under gInstallLock
    names.used = names.count = 0;
    names.complete = true;
    dl_iterate_phdr(collect, &names);
    if (!names.complete) {
        return Loaded::Unknown;
    }
    for (size_t i = 0; i < names.count; ++i) {
        const char *name = names.pool + names.offsets[i];
        if (definesItself(name, kCameraSymbol)) {
            snprintf(out, size, "%s", name);
            return Loaded::Camera;
        }
    }
    return Loaded::None;
}

// Whether the object that defines this address is a simulated camera.
bool isSimulator(const void *address)
{
    const char *file = objectOf(address);
    return file[0] != '\0' && definesItself(file, "simcam_reset");
}

// Loads the simulated camera at path into the global scope and checks that the camera library
// will bind to it. On failure false, with the reason in why.
bool install(const char *path, char *why, size_t size)
{
    char camera[PATH_MAX];
    // Whatever the global scope offers already for a stand-in, a camera library would bind to: a
    // simulated camera (preloaded) or nothing. Looked at before anything is made global.
    const void *before = nullptr;
    for (const char *name : kSimcamStandIns) {
        const void *found = dlsym(RTLD_DEFAULT, name);
        if (found != nullptr && !isSimulator(found)) {
            snprintf(why, size,
                     "%s is already in the JVM's global scope (LD_PRELOAD?) with %s: the camera library "
                     "would use it rather than the simulated camera",
                     objectOf(found), name);
            return false;
        }
        before = before != nullptr ? before : found;
    }
    Loaded loaded = loadedCameraLibrary(camera, sizeof camera);
    // A camera library loaded while this same simulated camera was already global (LD_PRELOAD)
    // is bound to it: the checks after loading show that.
    if (loaded == Loaded::Camera && before == nullptr) {
        snprintf(why, size,
                 "the camera library %s was loaded before the simulated camera, so its HID calls go to the "
                 "real hidapi: call SimulatedCamera.install() before the first use of HIDWrapperW, and run "
                 "tests that load the camera library without the kit in a JVM of their own", camera);
        return false;
    }
    if (loaded == Loaded::Unknown) {
        snprintf(why, size, "the JVM has more libraries loaded than the kit can look through for the camera library");
        return false;
    }
    if (path[0] != '/') {
        snprintf(why, size, "the simulated camera's path %s is not absolute", path);
        return false;
    }
    // dlopen would block on a FIFO and read a device: only a regular file is opened.
    struct stat st;
    const char *missing = stat(path, &st) != 0        ? strerror(errno)
                          : !S_ISREG(st.st_mode) ? "not a regular file"
                                                 : nullptr;
    if (missing != nullptr) {
        snprintf(why, size,
                 "no simulated camera at %s (%s): install the package nembrel-camera, or set "
                 "nembrel.testkit.simcamera to the absolute path of libsimcamera.so", path, missing);
        return false;
    }
    // First in a scope of its own, to see that it is a simulated camera before anything binds to it.
    dlerror();
    void *local = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (local == nullptr) {
        const char *e = dlerror();
        snprintf(why, size, "the simulated camera %s could not be loaded: %s", path, e != nullptr ? e : "?");
        return false;
    }
    Simulator s;
    bool all = bind(local, "simcam_reset", s.reset) && bind(local, "simcam_add_device", s.addDevice) &&
               bind(local, "simcam_add_camera", s.addCamera) && bind(local, "simcam_unplug", s.unplug) &&
               bind(local, "simcam_plug", s.plug) && bind(local, "simcam_unplug_before_call", s.unplugBeforeCall) &&
               bind(local, "simcam_unplugged", s.unplugged) && bind(local, "simcam_fail_writes", s.failWrites) &&
               bind(local, "simcam_fail_reads", s.failReads) && bind(local, "simcam_stream_status", s.streamStatus) &&
               bind(local, "simcam_saves", s.saves) && bind(local, "simcam_write_count", s.writeCount) &&
               bind(local, "simcam_write_at", s.writeAt) && bind(local, "simcam_pause_count", s.pauseCount) &&
               bind(local, "simcam_pause_ns_at", s.pauseNsAt) && bind(local, "simcam_clock_ns", s.clockNs) &&
               bind(local, "simcam_clear_records", s.clearRecords) && bind(local, "simcam_fail_opens", s.failOpens) &&
               bind(local, "simcam_close_throws", s.closeThrows) && bind(local, "simcam_queue_report", s.queueReport) &&
               bind(local, "simcam_set_error", s.setError) && bind(local, "simcam_clear_error", s.clearError) &&
               bind(local, "simcam_write_delivered", s.writeDelivered) &&
               bind(local, "simcam_device_calls", s.deviceCalls) && bind(local, "simcam_state", s.state) &&
               bind(local, "simcam_release", s.release);
    const void *simBase = nullptr;
    objectOf(reinterpret_cast<const void *>(s.reset), &simBase);
    if (!all || simBase == nullptr) {
        dlclose(local);
        snprintf(why, size, "%s is not a simulated camera: it lacks the control functions", path);
        return false;
    }
    // Each stand-in must be its own, not a dependency's (the real hidapi's, say): refused here,
    // while it is still local, it leaves nothing behind that a later install would meet.
    for (const char *name : kSimcamStandIns) {
        const void *base = nullptr;
        const char *file = objectOf(dlsym(local, name), &base);
        if (base != simBase) {
            snprintf(why, size, "%s is not a simulated camera: its %s is not its own (it comes from %s)", path, name,
                     file[0] != '\0' ? file : "nothing");
            dlclose(local);
            return false;
        }
    }
    void *global = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
    if (global == nullptr) {
        const char *e = dlerror();
        snprintf(why, size, "the simulated camera %s could not be made global: %s", path, e != nullptr ? e : "?");
        return false;
    }
    // What a camera library loaded from now on binds to: each must be this simulated camera.
    StandInMiss miss;
    if (!standsInForHidLayer(simBase, &miss)) {
        snprintf(why, size, "%s resolves to %s, not to the simulated camera %s that the kit loaded", miss.name,
                 miss.from != nullptr && miss.from[0] != '\0' ? miss.from : "nothing", path);
        return false;
    }
    gSim = s;
    gReady.store(true, std::memory_order_release);
    return true;
}

// A Java text as a wide text of at most kManufacturerLimit characters: UTF-16 to code points.
bool wideText(JNIEnv *env, jstring text, wchar_t *out, size_t size)
{
    jsize n = env->GetStringLength(text);
    if (n > kManufacturerLimit || static_cast<size_t>(n) >= size) {
        throwNew(env, "java/lang/IllegalArgumentException", "a manufacturer text has at most 255 characters");
        return false;
    }
    jchar units[kManufacturerLimit];
    env->GetStringRegion(text, 0, n, units);
    size_t w = 0;
    for (jsize i = 0; i < n; ++i) {
        unsigned long c = units[i];
        if (c == 0) {
            throwNew(env, "java/lang/IllegalArgumentException", "a manufacturer text holds no NUL character");
            return false;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // half a pair stands for nothing
        }
        out[w++] = static_cast<wchar_t>(c);
    }
    out[w] = L'\0';
    return true;
}

// Where the last line of the first `end` bytes of fd starts (the banner the reset wrote).
off_t lastLineStart(int fd, off_t end)
{
    char tail[512];
    off_t from = end > static_cast<off_t>(sizeof tail) ? end - static_cast<off_t>(sizeof tail) : 0;
    ssize_t n = pread(fd, tail, static_cast<size_t>(end - from), from);
    if (n <= 0) {
        return end;
    }
    ssize_t i = n - 1; // the banner's own line feed
    while (i > 0 && tail[i - 1] != '\n') {
        --i;
    }
    return from + i;
}

// Where the test's text starts in text, the got bytes of the log from offset first on: at the
// reset's banner line. Another process's trim moves the lines forward in place, so when the
// banner is no longer where the reset found it, its last copy at a line start is taken; when a
// trim cut it away, whatever is left is newer than it.
size_t bannerIn(const char *text, size_t got, off_t first)
{
    const size_t n = gLog.bannerLength;
    if (n == 0) {
        return gLog.start >= first && static_cast<size_t>(gLog.start - first) <= got
                   ? static_cast<size_t>(gLog.start - first)
                   : 0;
    }
    if (gLog.start >= first && static_cast<size_t>(gLog.start - first) + n <= got &&
        memcmp(text + (gLog.start - first), gLog.banner, n) == 0) {
        return static_cast<size_t>(gLog.start - first);
    }
    for (size_t i = got >= n ? got - n + 1 : 0; i-- > 0;) {
        if ((i == 0 || text[i - 1] == '\n') && memcmp(text + i, gLog.banner, n) == 0) {
            return i;
        }
    }
    return 0;
}

// Whether the descriptor fd of process pid was opened for writing, from its fdinfo.
bool openForWriting(long pid, const char *fd)
{
    char path[64 + NAME_MAX];
    snprintf(path, sizeof path, "/proc/%ld/fdinfo/%s", pid, fd);
    int in = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (in < 0) {
        return false;
    }
    char text[256];
    ssize_t n = read(in, text, sizeof text - 1);
    close(in);
    text[n > 0 ? n : 0] = '\0';
    const char *flags = strstr(text, "flags:");
    return flags != nullptr && (strtoul(flags + 6, nullptr, 8) & O_ACCMODE) != O_RDONLY;
}

// Another process that has the file open for writing, by its pid; 0 when none is seen (or there
// is no /proc to look in). JVMs that share a working directory append to one log, and nothing in
// a line tells whose it is. Only stats the open files: nothing of them is opened or read.
long otherWriter(const struct stat &log)
{
    DIR *proc = opendir("/proc");
    if (proc == nullptr) {
        return 0;
    }
    const long self = static_cast<long>(getpid());
    long found = 0;
    while (found == 0) {
        const struct dirent *p = readdir(proc);
        if (p == nullptr) {
            break;
        }
        char *end = nullptr;
        const long pid = strtol(p->d_name, &end, 10);
        if (end == p->d_name || *end != '\0' || pid <= 0 || pid == self) {
            continue;
        }
        char path[64];
        snprintf(path, sizeof path, "/proc/%ld/fd", pid);
        DIR *fds = opendir(path);
        if (fds == nullptr) {
            continue; // gone, or another user's
        }
        while (const struct dirent *f = readdir(fds)) {
            struct stat st;
            if (f->d_name[0] != '.' && fstatat(dirfd(fds), f->d_name, &st, 0) == 0 && st.st_dev == log.st_dev &&
                st.st_ino == log.st_ino && openForWriting(pid, f->d_name)) {
                found = pid;
                break;
            }
        }
        closedir(fds);
    }
    closedir(proc);
    return found;
}

// Puts the loaded camera library back as its load left it, and keeps the new log for reading.
// On failure false, with the reason in why.
bool resetLibrary(const Simulator &sim, char *why, size_t size)
{
    char name[PATH_MAX];
    Loaded loaded = loadedCameraLibrary(name, sizeof name);
    if (loaded == Loaded::Unknown) {
        snprintf(why, size, "the JVM has more libraries loaded than the kit can look through for the camera library");
        return false;
    }
    if (gLog.fd >= 0) {
        close(gLog.fd);
        gLog.fd = -1;
    }
    gLog.start = 0;
    gLog.sharedWith = 0;
    gLog.bannerLength = 0;
    snprintf(gLog.problem, sizeof gLog.problem, "the camera library is not loaded");
    if (loaded == Loaded::None) {
        return true; // its load will make it fresh
    }
    void *h = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (h == nullptr) {
        snprintf(why, size, "the camera library %s could not be reached", name);
        return false;
    }
    CameraLibrary lib{};
    const bool found = findCameraLibrary(h, name, &lib, why, size);
    dlclose(h); // the JVM keeps it loaded
    if (!found) {
        return false;
    }
    // The handle and the device list go back to the simulated camera, the log is closed and
    // the controller built anew, inside the library's own lock: another thread's call ends first.
    int fd = -1;
    if (!resetCameraLibrary(lib, sim.release, &fd)) {
        snprintf(why, size, "the camera library %s could not be reset: its lock could not be taken", name);
        return false;
    }
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) {
        gLog.fd = fd;
        gLog.start = lastLineStart(fd, st.st_size);
        ssize_t n = pread(fd, gLog.banner, sizeof gLog.banner, gLog.start);
        const void *feed = n > 0 ? memchr(gLog.banner, '\n', static_cast<size_t>(n)) : nullptr;
        gLog.bannerLength =
            feed != nullptr ? static_cast<size_t>(static_cast<const char *>(feed) - gLog.banner) + 1 : 0;
        gLog.problem[0] = '\0';
        gLog.sharedWith = otherWriter(st);
    } else {
        if (fd >= 0) {
            close(fd);
        }
        const char *reason = lib.problem();
        snprintf(gLog.problem, sizeof gLog.problem, "the camera library opened no log: %s",
                 reason != nullptr && reason[0] != '\0' ? reason : "?");
    }
    return true;
}

} // namespace

extern "C" {

JNIEXPORT void JNICALL Java_nembrel_testkit_SimulatedCamera_installNative(JNIEnv *env, jclass, jstring jpath)
{
    std::unique_lock<std::mutex> g(gInstallLock, std::defer_lock);
    try {
        g.lock();
    } catch (...) {
        throwNew(env, "java/lang/IllegalStateException", "the test kit could not take its lock");
        return;
    }
    if (gReady.load(std::memory_order_acquire)) {
        return;
    }
    char path[PATH_MAX];
    if (jpath == nullptr) {
        snprintf(path, sizeof path, "%s", NEMBREL_TESTKIT_SIMCAMERA);
    } else {
        jsize bytes = env->GetStringUTFLength(jpath);
        if (bytes < 0 || static_cast<size_t>(bytes) >= sizeof path) {
            throwNew(env, "java/lang/IllegalArgumentException", "nembrel.testkit.simcamera: the path is too long");
            return;
        }
        env->GetStringUTFRegion(jpath, 0, env->GetStringLength(jpath), path);
        path[bytes] = '\0';
    }
    char why[1024 + 2 * PATH_MAX];
    if (!install(path, why, sizeof why)) {
        throwNew(env, "java/lang/IllegalStateException", why);
    }
}

JNIEXPORT void JNICALL Java_nembrel_testkit_SimulatedCamera_attachNative(JNIEnv *env, jclass, jint model,
                                                                         jboolean ownManufacturer, jstring text)
{
    if (model < SIMCAM_NONE || model > NEMBREL_CAMERA_MODEL_COUNT) {
        char message[64];
        snprintf(message, sizeof message, "unknown camera model %d", static_cast<int>(model));
        throwNew(env, "java/lang/IllegalArgumentException", message);
        return;
    }
    wchar_t manufacturer[kManufacturerLimit + 1];
    bool ownText = !ownManufacturer && text != nullptr;
    if (ownText && !wideText(env, text, manufacturer, kManufacturerLimit + 1)) {
        return;
    }
    withSimulator(env, 0, [&](const Simulator &s) {
        s.reset();
        auto m = static_cast<simcam_model>(model);
        if (m == SIMCAM_NONE) {
            return 0;
        }
        if (ownManufacturer) {
            s.addCamera(m, kCameraUsagePage);
        } else {
            const nembrel_camera_model &r = *nembrel_camera_model_at(m);
            s.addDevice(r.vendor, r.product, kCameraUsagePage, ownText ? manufacturer : nullptr, nullptr);
        }
        return 0;
    });
}

JNIEXPORT void JNICALL Java_nembrel_testkit_SimulatedCamera_unplugNative(JNIEnv *env, jclass)
{
    withSimulator(env, 0, [](const Simulator &s) { s.unplug(); return 0; });
}

JNIEXPORT void JNICALL Java_nembrel_testkit_SimulatedCamera_unplugBeforeCallNative(JNIEnv *env, jclass, jint n)
{
    withSimulator(env, 0, [n](const Simulator &s) { s.unplugBeforeCall(n); return 0; });
}

JNIEXPORT void JNICALL Java_nembrel_testkit_SimulatedCamera_plugNative(JNIEnv *env, jclass)
{
    withSimulator(env, 0, [](const Simulator &s) { s.plug(); return 0; });
}

JNIEXPORT jboolean JNICALL Java_nembrel_testkit_SimulatedCamera_unpluggedNative(JNIEnv *env, jclass)
{
    return withSimulator(env, jboolean{JNI_FALSE},
                         [](const Simulator &s) { return static_cast<jboolean>(s.unplugged() != 0 ? JNI_TRUE : JNI_FALSE); });
}

JNIEXPORT void JNICALL Java_nembrel_testkit_SimulatedCamera_failWritesNative(JNIEnv *env, jclass, jint count)
{
    withSimulator(env, 0, [count](const Simulator &s) { s.failWrites(count); return 0; });
}

JNIEXPORT void JNICALL Java_nembrel_testkit_SimulatedCamera_failReadsNative(JNIEnv *env, jclass, jint count)
{
    withSimulator(env, 0, [count](const Simulator &s) { s.failReads(count); return 0; });
}

JNIEXPORT void JNICALL Java_nembrel_testkit_SimulatedCamera_streamNative(JNIEnv *env, jclass, jint perSecond)
{
    withSimulator(env, 0, [perSecond](const Simulator &s) {
        s.streamStatus(perSecond > 0 ? static_cast<unsigned>(perSecond) : 0U);
        return 0;
    });
}

JNIEXPORT jobjectArray JNICALL Java_nembrel_testkit_SimulatedCamera_reportsNative(JNIEnv *env, jclass)
{
    return withSimulator(env, static_cast<jobjectArray>(nullptr), [env](const Simulator &s) -> jobjectArray {
        size_t count = s.writeCount();
        jsize n = count > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<jsize>(count);
        jclass bytesClass = env->FindClass("[B");
        jobjectArray reports = bytesClass != nullptr ? env->NewObjectArray(n, bytesClass, nullptr) : nullptr;
        for (jsize i = 0; reports != nullptr && i < n; ++i) {
            size_t length = 0;
            const unsigned char *bytes = s.writeAt(static_cast<size_t>(i), &length);
            // A report is at most 256 bytes long in any HID device; more is not a report.
            jsize len = bytes == nullptr ? 0 : static_cast<jsize>(length > 65536 ? 65536 : length);
            jbyteArray report = env->NewByteArray(len);
            if (report == nullptr) {
                return nullptr;
            }
            if (len > 0) {
                env->SetByteArrayRegion(report, 0, len, reinterpret_cast<const jbyte *>(bytes));
            }
            env->SetObjectArrayElement(reports, i, report);
            env->DeleteLocalRef(report);
        }
        return reports;
    });
}

JNIEXPORT jint JNICALL Java_nembrel_testkit_SimulatedCamera_savesNative(JNIEnv *env, jclass)
{
    return withSimulator(env, 0, [](const Simulator &s) { return static_cast<jint>(s.saves()); });
}

JNIEXPORT jlong JNICALL Java_nembrel_testkit_SimulatedCamera_clockNanosNative(JNIEnv *env, jclass)
{
    return withSimulator(env, jlong{0}, [](const Simulator &s) { return static_cast<jlong>(s.clockNs()); });
}

JNIEXPORT jlongArray JNICALL Java_nembrel_testkit_SimulatedCamera_pausesNative(JNIEnv *env, jclass)
{
    return withSimulator(env, static_cast<jlongArray>(nullptr), [env](const Simulator &s) {
        size_t count = s.pauseCount();
        jsize n = count > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<jsize>(count);
        jlongArray pauses = env->NewLongArray(n);
        for (jsize i = 0; pauses != nullptr && i < n; ++i) {
            jlong ns = static_cast<jlong>(s.pauseNsAt(static_cast<size_t>(i)));
            env->SetLongArrayRegion(pauses, i, 1, &ns);
        }
        return pauses;
    });
}

JNIEXPORT void JNICALL Java_nembrel_testkit_SimulatedCamera_clearRecordsNative(JNIEnv *env, jclass)
{
    withSimulator(env, 0, [](const Simulator &s) { s.clearRecords(); return 0; });
}

JNIEXPORT void JNICALL Java_nembrel_testkit_SimulatedCamera_resetLibraryNative(JNIEnv *env, jclass)
{
    withSimulator(env, 0, [env](const Simulator &s) {
        std::lock_guard<std::mutex> g(gInstallLock);
        char why[256 + 2 * PATH_MAX];
        if (!resetLibrary(s, why, sizeof why)) {
            throwNew(env, "java/lang/IllegalStateException", why);
        }
        return 0;
    });
}

// The log's bytes since the last reset's banner, as Java bytes; null (with an exception) when
// there is no log to read.
JNIEXPORT jbyteArray JNICALL Java_nembrel_testkit_SimulatedCamera_logNative(JNIEnv *env, jclass)
{
    return withSimulator(env, static_cast<jbyteArray>(nullptr), [env](const Simulator &) -> jbyteArray {
        std::lock_guard<std::mutex> g(gInstallLock);
        struct stat st;
        if (gLog.fd < 0 || fstat(gLog.fd, &st) != 0) {
            throwNew(env, "java/lang/IllegalStateException",
                     gLog.problem[0] != '\0' ? gLog.problem : "no log since the last reset");
            return nullptr;
        }
        const long other = gLog.sharedWith != 0 ? gLog.sharedWith : otherWriter(st);
        if (other != 0) {
            char where[PATH_MAX];
            char why[PATH_MAX + 1024];
            snprintf(why, sizeof why,
                     "the log %s/HIDWrapperJ.log is also open for writing in process %ld: JVMs that share a "
                     "working directory append to one log, and the lines of one cannot be told from another's. "
                     "Give each JVM a working directory of its own (with Surefire's forkCount above 1: "
                     "<workingDirectory>${project.build.directory}/fork-${surefire.forkNumber}</workingDirectory>)",
                     getcwd(where, sizeof where) != nullptr ? where : ".", other);
            gLog.sharedWith = other;
            throwNew(env, "java/lang/IllegalStateException", why);
            return nullptr;
        }
        // A 64 MiB tail at most: a test's log is far smaller; more is cut from the front.
        const off_t limit = 64 << 20;
        const off_t first = st.st_size > limit ? st.st_size - limit : 0;
        const size_t want = static_cast<size_t>(st.st_size - first);
        std::unique_ptr<char[]> text(new (std::nothrow) char[want > 0 ? want : 1]);
        if (text == nullptr) {
            throwNew(env, "java/lang/OutOfMemoryError", "no room for the log's text");
            return nullptr;
        }
        size_t got = 0;
        while (got < want) {
            ssize_t n = pread(gLog.fd, text.get() + got, want - got, first + static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break; // shorter than it was (a trim meanwhile): what was read is all there is
            }
            got += static_cast<size_t>(n);
        }
        size_t from = bannerIn(text.get(), got, first);
        jbyteArray out = env->NewByteArray(static_cast<jsize>(got - from));
        if (out != nullptr) {
            env->SetByteArrayRegion(out, 0, static_cast<jsize>(got - from),
                                    reinterpret_cast<const jbyte *>(text.get() + from));
        }
        return out;
    });
}

JNIEXPORT jint JNICALL Java_nembrel_testkit_SimulatedCamera_addDeviceNative(JNIEnv *env, jclass, jint vendor,
                                                                            jint product, jint usagePage,
                                                                            jstring manufacturer, jbyteArray path)
{
    wchar_t text[kManufacturerLimit + 1];
    if (manufacturer != nullptr && !wideText(env, manufacturer, text, kManufacturerLimit + 1)) {
        return 0;
    }
    char where[PATH_MAX];
    if (path != nullptr) {
        jsize n = env->GetArrayLength(path);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof where) {
            throwNew(env, "java/lang/IllegalArgumentException", "a device path has 1 to 4095 bytes");
            return 0;
        }
        env->GetByteArrayRegion(path, 0, n, reinterpret_cast<jbyte *>(where));
        where[n] = '\0';
        if (strlen(where) != static_cast<size_t>(n)) {
            throwNew(env, "java/lang/IllegalArgumentException", "a device path holds no NUL byte");
            return 0;
        }
    }
    return withSimulator(env, jint{0}, [&](const Simulator &s) {
        return static_cast<jint>(s.addDevice(static_cast<unsigned short>(vendor), static_cast<unsigned short>(product),
                                             static_cast<unsigned short>(usagePage),
                                             manufacturer != nullptr ? text : nullptr,
                                             path != nullptr ? where : nullptr));
    });
}

JNIEXPORT jint JNICALL Java_nembrel_testkit_SimulatedCamera_addCameraNative(JNIEnv *env, jclass, jint model)
{
    if (nembrel_camera_model_at(model) == nullptr) {
        throwNew(env, "java/lang/IllegalArgumentException", "only a camera model can be added");
        return 0;
    }
    return withSimulator(env, jint{0}, [model](const Simulator &s) {
        return static_cast<jint>(s.addCamera(static_cast<simcam_model>(model), kCameraUsagePage));
    });
}

JNIEXPORT void JNICALL Java_nembrel_testkit_SimulatedCamera_failOpensNative(JNIEnv *env, jclass, jint count)
{
    withSimulator(env, 0, [count](const Simulator &s) {
        s.failOpens(count);
        return 0;
    });
}

JNIEXPORT void JNICALL Java_nembrel_testkit_SimulatedCamera_failClosesNative(JNIEnv *env, jclass, jint count)
{
    withSimulator(env, 0, [count](const Simulator &s) {
        s.closeThrows(count);
        return 0;
    });
}

JNIEXPORT void JNICALL Java_nembrel_testkit_SimulatedCamera_queueReportNative(JNIEnv *env, jclass, jbyteArray report)
{
    jsize n = report != nullptr ? env->GetArrayLength(report) : 0;
    if (n > kReportLimit) {
        throwNew(env, "java/lang/IllegalArgumentException", "an input report has at most 256 bytes");
        return;
    }
    unsigned char bytes[kReportLimit];
    if (n > 0) {
        env->GetByteArrayRegion(report, 0, n, reinterpret_cast<jbyte *>(bytes));
    }
    withSimulator(env, 0, [&](const Simulator &s) {
        s.queueReport(bytes, static_cast<size_t>(n));
        return 0;
    });
}

JNIEXPORT void JNICALL Java_nembrel_testkit_SimulatedCamera_errorTextNative(JNIEnv *env, jclass, jboolean own,
                                                                            jstring text)
{
    wchar_t wide[kManufacturerLimit + 1];
    if (own && text != nullptr && !wideText(env, text, wide, kManufacturerLimit + 1)) {
        return;
    }
    withSimulator(env, 0, [&](const Simulator &s) {
        if (!own) {
            s.clearError();
        } else {
            s.setError(text != nullptr ? wide : nullptr);
        }
        return 0;
    });
}

JNIEXPORT jbooleanArray JNICALL Java_nembrel_testkit_SimulatedCamera_deliveredNative(JNIEnv *env, jclass)
{
    return withSimulator(env, static_cast<jbooleanArray>(nullptr), [env](const Simulator &s) {
        size_t count = s.writeCount();
        jsize n = count > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<jsize>(count);
        jbooleanArray out = env->NewBooleanArray(n);
        for (jsize i = 0; out != nullptr && i < n; ++i) {
            jboolean d = s.writeDelivered(static_cast<size_t>(i)) != 0 ? JNI_TRUE : JNI_FALSE;
            env->SetBooleanArrayRegion(out, i, 1, &d);
        }
        return out;
    });
}

JNIEXPORT jlong JNICALL Java_nembrel_testkit_SimulatedCamera_deviceCallsNative(JNIEnv *env, jclass)
{
    return withSimulator(env, jlong{0}, [](const Simulator &s) { return static_cast<jlong>(s.deviceCalls()); });
}

JNIEXPORT jint JNICALL Java_nembrel_testkit_SimulatedCamera_stateNative(JNIEnv *env, jclass)
{
    return withSimulator(env, jint{0}, [](const Simulator &s) { return static_cast<jint>(s.state()); });
}

} // extern "C"
