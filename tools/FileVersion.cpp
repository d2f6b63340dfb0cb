#include "FileVersion.h"

#include <jni.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "DeviceText.h"
#include "ExitCodes.h"
#include "PellimorInternal.h"
#include "Printable.h"
#include "ProcReopen.h"
#include "VersionLibrary.h"

bool utf8ToUtf16(const char *utf8, unsigned short *out, size_t n, size_t *units)
{
    // The library's own UTF-8 reader, the one that decides what the log and the tool show.
    DeviceTextReader text(utf8);
    DeviceChar c;
    size_t used = 0;
    bool full = false;
    *units = 0;
    while (text.next(&c)) {
        if (c.kind == DeviceChar::kInvalidByte) {
            return false; // the whole path is looked at, also past the room
        }
        uint32_t cp = c.value;
        size_t need = cp >= 0x10000 ? 2 : 1;
        full = full || used + need > n;
        if (full) {
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out[used++] = static_cast<unsigned short>(0xD800 + (cp >> 10));
            out[used++] = static_cast<unsigned short>(0xDC00 + (cp & 0x3FF));
        } else {
            out[used++] = static_cast<unsigned short>(cp);
        }
    }
    *units = used;
    return true;
}

namespace {

// Just what the export uses of a JNI environment; every other slot stays null.
struct MiniJni {
    // Room for more than the longest path the library takes: a path cut short here is still too
    // long for it, so it is refused whole and never looked up as the shorter path.
    static constexpr size_t kMaxUnits = kPathBufferSize + 2;
    JNINativeInterface_ table;
    JNIEnv env;
    jchar units[kMaxUnits];
    jsize length = 0;
    char result[64];
    bool made = false;

    static MiniJni *self(JNIEnv *e) { return reinterpret_cast<MiniJni *>(reinterpret_cast<char *>(e) - offsetof(MiniJni, env)); }
    static jsize JNICALL getStringLength(JNIEnv *e, jstring) { return self(e)->length; }
    static const jchar *JNICALL getStringChars(JNIEnv *e, jstring, jboolean *isCopy)
    {
        if (isCopy != nullptr) {
            *isCopy = JNI_FALSE;
        }
        return self(e)->units;
    }
    static void JNICALL releaseStringChars(JNIEnv *, jstring, const jchar *) {}
    static jstring JNICALL newStringUTF(JNIEnv *e, const char *utf)
    {
        MiniJni *me = self(e);
        std::snprintf(me->result, sizeof me->result, "%s", utf != nullptr ? utf : "");
        me->made = true;
        return reinterpret_cast<jstring>(me->result);
    }
};

} // namespace

bool fileVersion(const char *path, char *out, size_t n)
{
    static MiniJni jni;  // large; one call at a time in this tool
    std::memset(&jni.table, 0, sizeof jni.table);
    jni.table.GetStringLength = &MiniJni::getStringLength;
    jni.table.GetStringChars = &MiniJni::getStringChars;
    jni.table.ReleaseStringChars = &MiniJni::releaseStringChars;
    jni.table.NewStringUTF = &MiniJni::newStringUTF;
    jni.env.functions = &jni.table;
    jni.made = false;
    size_t units = 0;
    if (!utf8ToUtf16(path, jni.units, MiniJni::kMaxUnits, &units)) {
        return false; // never looked up as some other name
    }
    jni.length = static_cast<jsize>(units);
    // The string handle is only handed back to our own functions.
    jstring s = reinterpret_cast<jstring>(jni.units);
    VersionExport query = versionExport();
    if (query == nullptr) {
        return false;
    }
    jstring r = query(&jni.env, nullptr, s, 0);
    if (r == nullptr || !jni.made || n == 0) {
        return false;
    }
    std::snprintf(out, n, "%s", jni.result);
    return true;
}

int printFileVersion(const char *path)
{
    // Shown escaped: a name, like any text from outside, must not steer the terminal.
    char shown[printableRoom(256)];
    printable(path, shown, sizeof shown);
    size_t units = 0;
    unsigned short none[1];
    if (!utf8ToUtf16(path, none, 0, &units)) {
        // The name goes over as a Java string: a byte that is no UTF-8 would become U+FFFD there,
        // the name of another file, which anyone who can write the folder may have put there.
        std::fprintf(stderr,
                     "nembrel-camera: %s: the name is not valid UTF-8; the version library takes only "
                     "names it can hand over unchanged\n",
                     shown);
        return kExitUsage;
    }
    char version[64];
    if (!fileVersion(path, version, sizeof version)) {
        std::fprintf(stderr, "nembrel-camera: the version library gave no answer for %s\n", shown);
        return kExitFailed;
    }
    std::printf("%s\n", version);
    if (std::strcmp(version, "0.0.0.0") != 0) {
        return kExitOk;
    }
    // The library's own reason for this very lookup, when it tells one.
    VersionProblemCode problem = versionProblemCode();
    const int code = problem != nullptr ? problem() : 0;
    if (problem != nullptr && code == 0) {
        return kExitOk; // the resource itself says 0.0.0.0: a version read like any other
    }
    if (code != 0) {
        std::fprintf(stderr, "nembrel-camera: %s: %s (%s)\n", shown, versionProblemText(code),
                     versionProblemName(code));
        return kExitFailed;
    }
    struct stat st;
    if (stat(path, &st) != 0) {
        std::fprintf(stderr, "nembrel-camera: %s: %s\n", shown,
                     errno == ENOENT ? "no such file" : std::strerror(errno));
    } else if (lookupLacksProc()) {
        std::fprintf(stderr, "nembrel-camera: no version can be read here: /proc is not mounted, and the version "
                             "library opens files only through /proc/self/fd\n");
    } else if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "nembrel-camera: %s is not a regular file\n", shown);
    } else {
        std::fprintf(stderr, "nembrel-camera: %s holds no readable version information\n", shown);
    }
    return kExitFailed;
}
