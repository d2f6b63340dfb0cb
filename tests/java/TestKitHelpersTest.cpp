// The test kit's native helpers without a JVM: the kit's source is compiled into this test, so
// that its file-local helpers (the manufacturer text's conversion, the banner's place in the
// log, the other writer of the log) are called directly, with a JNIEnv of our own that records
// what would be thrown. The JVM cases reach them only through a whole session.
#include "../../java/testkit/TestKitJni.cpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

// Java's String as the fake JNIEnv sees it: its UTF-16 units.
struct FakeString {
    std::vector<jchar> units;
};

struct Thrown {
    std::string cls;
    std::string message;
};
Thrown gThrown;
std::vector<jbyte> gArray;

struct FakeJni {
    JNINativeInterface_ table{};
    JNIEnv env{};

    FakeJni()
    {
        table.ExceptionCheck = [](JNIEnv *) -> jboolean { return gThrown.cls.empty() ? JNI_FALSE : JNI_TRUE; };
        table.FindClass = [](JNIEnv *, const char *name) -> jclass {
            gThrown.cls = name; // a class is only looked up to throw it
            return reinterpret_cast<jclass>(&gThrown);
        };
        table.ThrowNew = [](JNIEnv *, jclass, const char *message) -> jint {
            gThrown.message = message;
            return 0;
        };
        table.GetStringLength = [](JNIEnv *, jstring s) -> jsize {
            return static_cast<jsize>(reinterpret_cast<FakeString *>(s)->units.size());
        };
        table.GetStringRegion = [](JNIEnv *, jstring s, jsize from, jsize n, jchar *out) {
            const auto &u = reinterpret_cast<FakeString *>(s)->units;
            std::copy(u.begin() + from, u.begin() + from + n, out);
        };
        table.NewByteArray = [](JNIEnv *, jsize n) -> jbyteArray {
            gArray.assign(static_cast<size_t>(n), 0);
            return reinterpret_cast<jbyteArray>(&gArray);
        };
        table.SetByteArrayRegion = [](JNIEnv *, jbyteArray, jsize from, jsize n, const jbyte *bytes) {
            std::copy(bytes, bytes + n, gArray.begin() + from);
        };
        table.GetArrayLength = [](JNIEnv *, jarray a) -> jsize {
            return static_cast<jsize>(reinterpret_cast<std::vector<jbyte> *>(a)->size());
        };
        table.GetByteArrayRegion = [](JNIEnv *, jbyteArray a, jsize from, jsize n, jbyte *out) {
            const auto &b = *reinterpret_cast<std::vector<jbyte> *>(a);
            std::copy(b.begin() + from, b.begin() + from + n, out);
        };
        env.functions = &table;
        gThrown = Thrown();
    }
};

std::wstring wide(const std::vector<jchar> &units, size_t size, bool *ok)
{
    FakeJni jni;
    FakeString s{units};
    std::vector<wchar_t> out(size, L'#');
    *ok = wideText(&jni.env, reinterpret_cast<jstring>(&s), out.data(), out.size());
    return *ok ? std::wstring(out.data()) : std::wstring();
}

// UTF-16 to code points; half a surrogate pair, wherever it is, stands for U+FFFD.
TEST(TestKitText, ManufacturerTextToCodePoints)
{
    struct Case {
        const char *what;
        std::vector<jchar> units;
        std::wstring text;
    } cases[] = {
        {"ASCII", {'A', 'b'}, L"Ab"},
        {"a pair", {'a', 0xD83D, 0xDE00}, L"a\U0001F600"},
        {"the first pair", {0xD800, 0xDC00}, L"\U00010000"},
        {"the last pair", {0xDBFF, 0xDFFF}, L"\U0010FFFF"},
        {"half a pair at the end", {'a', 0xD83D}, L"a\uFFFD"},
        {"a high half before a letter", {0xDBFF, 'x'}, L"\uFFFDx"},
        {"a low half alone", {0xDC00, 'b'}, L"\uFFFDb"},
        {"the last low half alone", {'a', 0xDFFF}, L"a\uFFFD"},
        {"the last unit below the halves", {0xD7FF, 0xE000}, L"\uD7FF\uE000"},
        {"two high halves, then a low", {0xD800, 0xD800, 0xDC00}, L"\uFFFD\U00010000"},
        {"empty", {}, L""},
    };
    for (const Case &c : cases) {
        bool ok = false;
        EXPECT_EQ(wide(c.units, 256, &ok), c.text) << c.what;
        EXPECT_TRUE(ok) << c.what;
        EXPECT_EQ(gThrown.cls, "") << c.what;
    }
}

TEST(TestKitText, RefusesALongTextOrANul)
{
    struct Case {
        const char *what;
        std::vector<jchar> units;
        size_t room;
        const char *thrown; // null: accepted
    } cases[] = {
        {"255 characters", std::vector<jchar>(255, 'x'), 256, nullptr},
        {"256 characters", std::vector<jchar>(256, 'x'), 512, "java/lang/IllegalArgumentException"},
        {"3 characters in room for 4", {'a', 'b', 'c'}, 4, nullptr},
        {"4 characters in room for 4", {'a', 'b', 'c', 'd'}, 4, "java/lang/IllegalArgumentException"},
        {"a NUL", {'a', 0, 'b'}, 256, "java/lang/IllegalArgumentException"},
    };
    for (const Case &c : cases) {
        bool ok = false;
        wide(c.units, c.room, &ok);
        EXPECT_EQ(ok, c.thrown == nullptr) << c.what;
        EXPECT_EQ(gThrown.cls, c.thrown != nullptr ? c.thrown : "") << c.what;
    }
}

// A file of the given text, open for reading; closed by the caller.
int logFile(const std::string &text)
{
    char path[] = "/tmp/testkit-log-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    unlink(path);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    return fd;
}

// Where the reset's banner starts: the last line of what the reset saw, however long the log.
TEST(TestKitLog, BannerIsTheLastLineOfTheLog)
{
    const std::string banner = "Sun Dec 13 18:00:00 2026\t------ INIT ------\n";
    const std::string longLine(600, 'x');
    struct Case {
        const char *what;
        std::string before;
    } cases[] = {
        {"at the log's first byte", ""},
        {"after one line", "a\n"},
        {"after a log longer than the window", std::string(2000, 'l') + "\n"},
        {"after a line longer than the window", longLine + "\n"},
    };
    for (const Case &c : cases) {
        int fd = logFile(c.before + banner + "later\n");
        EXPECT_EQ(lastLineStart(fd, static_cast<off_t>(c.before.size() + banner.size())),
                  static_cast<off_t>(c.before.size()))
            << c.what;
        close(fd);
    }
    // A line longer than what is looked at: the start of what was looked at.
    int fd = logFile(longLine + "\n");
    EXPECT_EQ(lastLineStart(fd, static_cast<off_t>(longLine.size() + 1)), static_cast<off_t>(601 - 512));
    close(fd);
    EXPECT_EQ(lastLineStart(-1, 7), 7) << "an unreadable log: its end";
}

void setBanner(const char *banner, off_t start)
{
    gLog = TestLog();
    snprintf(gLog.banner, sizeof gLog.banner, "%s", banner);
    gLog.bannerLength = strlen(banner);
    gLog.start = start;
}

// The test's text starts at the reset's banner: where the reset found it, or, after another
// process's trim moved the lines forward, at its last copy at a line's start; all of what is
// left when a trim cut it away.
TEST(TestKitLog, TextStartsAtTheBanner)
{
    const char *b = "T INIT\n";
    struct Case {
        const char *what;
        std::string text;
        off_t first; // the offset of text in the log
        off_t start; // where the reset found the banner
        size_t from;
    } cases[] = {
        {"where the reset found it", "old\nT INIT\nmine\n", 0, 4, 4},
        {"at the log's first byte", "T INIT\nmine\n", 0, 0, 0},
        {"moved to the log's first byte", "T INIT\nmine\n", 0, 40, 0},
        {"moved forward", "x\nT INIT\nmine\n", 0, 40, 2},
        {"its last copy at a line's start", "T INIT\na\nT INIT\nb\n", 0, 100, 9},
        {"where the reset found it, a second init of the same second behind", "T INIT\na\nT INIT\nb\n", 0, 0, 0},
        {"a copy within a line is no banner", "a\nT INIT\nxT INIT\nb\n", 0, 100, 2},
        {"the log's last line", "a\nT INIT\n", 0, 100, 2},
        {"cut away", "mine\n", 0, 100, 0},
        {"cut short at the end", "a\nT INI", 0, 2, 0},
        {"in a tail read from an offset", "abc\nT INIT\nm\n", 1000, 1004, 4},
        {"before the tail read", "T INIT\nm\n", 1000, 10, 0},
        {"other text where it was", "a\nX INIT\nT INIT\n", 0, 2, 9},
    };
    for (const Case &c : cases) {
        setBanner(b, c.start);
        EXPECT_EQ(bannerIn(c.text.data(), c.text.size(), c.first), c.from) << c.what;
    }
    // No banner was seen (the reset found an empty log): where the log ended then, if in the text.
    struct Offset {
        off_t first;
        off_t start;
        size_t got;
        size_t from;
    } offsets[] = {{0, 5, 9, 5}, {0, 9, 9, 9}, {0, 10, 9, 0}, {4, 6, 9, 2}, {6, 4, 9, 0}};
    for (const Offset &o : offsets) {
        setBanner("", o.start);
        EXPECT_EQ(bannerIn(std::string(o.got, 'a').data(), o.got, o.first), o.from)
            << "start " << o.start << " first " << o.first;
    }
}

// logNative: the text since the banner, or the library's reason when it has no log.
TEST(TestKitLog, GivesTheTextSinceTheBannerOrWhyThereIsNone)
{
    gReady = true; // the log's reading uses none of the simulator's functions
    FakeJni jni;
    setBanner("T INIT\n", 4);
    snprintf(gLog.problem, sizeof gLog.problem, "%s", "the library has no log: the folder is not ours");
    EXPECT_EQ(Java_nembrel_testkit_SimulatedCamera_logNative(&jni.env, nullptr), nullptr);
    EXPECT_EQ(gThrown.cls, "java/lang/IllegalStateException");
    EXPECT_EQ(gThrown.message, "the library has no log: the folder is not ours");

    FakeJni again;
    gLog.problem[0] = '\0';
    EXPECT_EQ(Java_nembrel_testkit_SimulatedCamera_logNative(&again.env, nullptr), nullptr);
    EXPECT_EQ(gThrown.message, "no log since the last reset");

    FakeJni reading;
    const std::string text = "old\nT INIT\nmine\n";
    gLog.fd = logFile(text);
    EXPECT_NE(Java_nembrel_testkit_SimulatedCamera_logNative(&reading.env, nullptr), nullptr);
    EXPECT_EQ(gThrown.cls, "");
    EXPECT_EQ(std::string(gArray.begin(), gArray.end()), "T INIT\nmine\n");
    close(gLog.fd);
    gLog = TestLog();
    gReady = false;
}

// Another process with the log open for writing is named; one that only reads it is not.
TEST(TestKitLog, FindsAnotherWriterOfTheLog)
{
    char path[] = "/tmp/testkit-shared-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(otherWriter(st), 0) << "this process's own descriptor";
    for (int mode : {O_RDONLY, O_WRONLY | O_APPEND, O_RDWR}) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fd);
            int held = open(path, mode);
            char c = held >= 0 ? 'y' : 'n';
            (void)!write(ready[1], &c, 1);
            pause();
            _exit(0);
        }
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, 'y');
        EXPECT_EQ(otherWriter(st), mode == O_RDONLY ? 0L : static_cast<long>(child)) << "mode " << mode;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
    }
    close(fd);
    unlink(path);
}

// The loaded objects' names are copied while the loader's list is held: the executable is
// skipped, a pool filled exactly still counts, and one name more than the room makes the answer
// Unknown rather than a list cut short.
TEST(TestKitLoaded, NamesAreCopiedWholeOrTheListIsIncomplete)
{
    static LoadedNames names;
    auto add = [](const char *name) {
        dl_phdr_info info{};
        info.dlpi_name = name;
        return collect(&info, sizeof info, &names);
    };
    names = LoadedNames();
    EXPECT_EQ(add(nullptr), 0);
    EXPECT_EQ(add(""), 0);
    EXPECT_EQ(names.count, 0u) << "the executable is no library";
    const std::string fills(sizeof names.pool - 1, 'p');
    EXPECT_EQ(add(fills.c_str()), 0);
    EXPECT_TRUE(names.complete) << "a name and its NUL that fill the pool exactly";
    EXPECT_EQ(add("x"), 1);
    EXPECT_FALSE(names.complete);
    EXPECT_EQ(names.count, 1u);

    names = LoadedNames();
    for (size_t i = 0; i < sizeof names.offsets / sizeof names.offsets[0]; ++i) {
        ASSERT_EQ(add("lib.so"), 0) << i;
    }
    EXPECT_TRUE(names.complete);
    EXPECT_EQ(add("one.so"), 1) << "a name past the last offset";
    EXPECT_FALSE(names.complete);
    EXPECT_STREQ(names.pool + names.offsets[names.count - 1], "lib.so");
}

// The camera library is recognised by the symbol it defines, and its path is given within the
// caller's buffer.
TEST(TestKitLoaded, FindsTheCameraLibraryByItsSymbol)
{
    char out[PATH_MAX] = "";
    EXPECT_EQ(loadedCameraLibrary(out, sizeof out), Loaded::None);
    void *camera = dlopen(CAMERA_LIB, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(camera, nullptr) << dlerror();
    EXPECT_EQ(loadedCameraLibrary(out, sizeof out), Loaded::Camera);
    EXPECT_STREQ(out, CAMERA_LIB);
    char small[8];
    EXPECT_EQ(loadedCameraLibrary(small, sizeof small), Loaded::Camera);
    EXPECT_EQ(std::string(small), std::string(CAMERA_LIB).substr(0, sizeof small - 1));
    dlclose(camera);
}

// What the fake simulator was asked to do.
struct Asked {
    size_t reportLength = 0;
    std::wstring error;
    std::string path;
    long long rate = -1;
    int calls = 0;
} gAsked;

// The natives with a simulator of the test's own: each refusal leaves it uncalled, each
// accepted value at the limit reaches it whole.
struct FakeSimulator {
    FakeSimulator()
    {
        gAsked = Asked();
        gSim = Simulator();
        gSim.queueReport = [](const unsigned char *, size_t n) {
            gAsked.reportLength = n;
            ++gAsked.calls;
        };
        gSim.setError = [](const wchar_t *text) {
            gAsked.error = text != nullptr ? text : L"(null)";
            ++gAsked.calls;
        };
        gSim.addDevice = [](unsigned short, unsigned short, unsigned short, const wchar_t *, const char *path) {
            gAsked.path = path != nullptr ? path : "(null)";
            ++gAsked.calls;
            return 1;
        };
        gSim.reset = [] { ++gAsked.calls; };
        gSim.streamStatus = [](unsigned perSecond) {
            gAsked.rate = perSecond;
            ++gAsked.calls;
        };
        gReady = true;
    }
    ~FakeSimulator() { gReady = false; }
};

TEST(TestKitNatives, RefuseBeforeTheSimulatorIsCalled)
{
    {
        FakeJni jni;
        EXPECT_EQ(Java_nembrel_testkit_SimulatedCamera_savesNative(&jni.env, nullptr), 0);
        EXPECT_EQ(gThrown.cls, "java/lang/IllegalStateException") << "before install";
        EXPECT_NE(gThrown.message.find("not loaded"), std::string::npos) << gThrown.message;
    }
    FakeSimulator sim;
    {
        // A simulator that fails gives the fallback and a Java exception, nothing across the JVM.
        FakeJni jni;
        gSim.saves = []() -> int { throw std::bad_alloc(); };
        EXPECT_EQ(Java_nembrel_testkit_SimulatedCamera_savesNative(&jni.env, nullptr), 0);
        EXPECT_EQ(gThrown.cls, "java/lang/IllegalStateException");
        EXPECT_EQ(gThrown.message, "the simulated camera failed (out of memory?)");
    }
    for (int model : {-5, NEMBREL_CAMERA_MODEL_COUNT + 1}) {
        FakeJni jni;
        Java_nembrel_testkit_SimulatedCamera_attachNative(&jni.env, nullptr, model, JNI_TRUE, nullptr);
        EXPECT_EQ(gThrown.cls, "java/lang/IllegalArgumentException");
        EXPECT_EQ(gThrown.message, "unknown camera model " + std::to_string(model));
    }
    EXPECT_EQ(gAsked.calls, 0);

    struct Report {
        size_t length;
        bool taken;
    } reports[] = {{0, true}, {256, true}, {257, false}};
    for (const Report &r : reports) {
        FakeJni jni;
        gAsked = Asked();
        std::vector<jbyte> bytes(r.length, 7);
        Java_nembrel_testkit_SimulatedCamera_queueReportNative(&jni.env, nullptr, reinterpret_cast<jbyteArray>(&bytes));
        EXPECT_EQ(gAsked.calls, r.taken ? 1 : 0) << r.length;
        EXPECT_EQ(gAsked.reportLength, r.taken ? r.length : 0) << r.length;
        EXPECT_EQ(gThrown.cls, r.taken ? "" : "java/lang/IllegalArgumentException") << r.length;
    }

    for (size_t length : {255u, 256u}) {
        FakeJni jni;
        gAsked = Asked();
        FakeString text{std::vector<jchar>(length, 'e')};
        Java_nembrel_testkit_SimulatedCamera_errorTextNative(&jni.env, nullptr, JNI_TRUE,
                                                             reinterpret_cast<jstring>(&text));
        EXPECT_EQ(gAsked.error, length == 255 ? std::wstring(255, L'e') : L"") << length;
    }

    // The slowest stream is one report a second; 0 stops it.
    for (jint perSecond : {0, 1, 1000}) {
        FakeJni jni;
        gAsked = Asked();
        Java_nembrel_testkit_SimulatedCamera_streamNative(&jni.env, nullptr, perSecond);
        EXPECT_EQ(gAsked.rate, perSecond);
    }

    struct Path {
        std::string bytes;
        const char *refusal; // null: taken
    } paths[] = {
        {std::string(4095, 'p'), nullptr},
        {std::string(4096, 'p'), "a device path has 1 to 4095 bytes"},
        {"", "a device path has 1 to 4095 bytes"},
        {std::string("/dev/a\0b", 8), "a device path holds no NUL byte"},
    };
    for (const Path &p : paths) {
        FakeJni jni;
        gAsked = Asked();
        std::vector<jbyte> bytes(p.bytes.begin(), p.bytes.end());
        EXPECT_EQ(Java_nembrel_testkit_SimulatedCamera_addDeviceNative(&jni.env, nullptr, 1, 2, 3, nullptr,
                                                                       reinterpret_cast<jbyteArray>(&bytes)),
                  p.refusal == nullptr ? 1 : 0);
        EXPECT_EQ(gThrown.message, p.refusal != nullptr ? p.refusal : "") << p.bytes.size();
        EXPECT_EQ(gAsked.path, p.refusal == nullptr ? p.bytes : "") << p.bytes.size();
    }
}

// The object that defines an address: none for no address or one in no object.
TEST(TestKitLoaded, TheObjectOfAnAddress)
{
    EXPECT_STREQ(objectOf(nullptr), "");
    std::unique_ptr<char[]> heap(new char[64]);
    EXPECT_STREQ(objectOf(heap.get()), "");
    EXPECT_NE(std::string(objectOf(reinterpret_cast<const void *>(&dlopen))), "");
}

} // namespace
