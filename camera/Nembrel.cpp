// The library's exports to the Java host and to C callers, each defined once over the controller
// gHIDWrapper, with the lock that gives the controller one call at a time.
#include <exception>
#include <mutex>

#include "CHIDWrapperJ.h"
#include "Nembrel.h"
#include "NembrelJni.h"

namespace {

// Every export holds this lock for the whole of its operation, pauses included: the controller
// and the camera it drives take one call at a time, and a host that calls from several threads
// at once gets its calls one after another. The operations themselves take no lock.
std::mutex controllerLock;

template <typename Fn>
int guarded(int fallback, Fn fn) noexcept
{
    try {
        std::lock_guard<std::mutex> hold(controllerLock);
        return fn();
    } catch (...) {
        return fallback;
    }
}

} // namespace

// ---- exports -----------------------------------------------------------------------------
// Each operation's export is defined once, here, with the result it gives should an exception
// ever reach it (a stand-in for hidapi that throws meets the guard: none leaves the library).
// The plain export and the JNI export of the same name both hand on that one result, the JNI
// one widened with its sign (-1 stays -1). They call it directly rather than through the plain
// export's symbol, so that a function of the same common name (init, resume) elsewhere in the
// host's process can never stand in for it.

namespace {

int resumeAndRead()
{
    int r = gHIDWrapper.resume();
    gHIDWrapper.getStatus();
    return r;
}

int initExport() { return guarded(0, [] { return gHIDWrapper.init(); }); }
int selectDeviceExport() { return guarded(0, [] { return gHIDWrapper.selHIDDevice(); }); }
int openDeviceExport() { return guarded(0, [] { return gHIDWrapper.openDevice(); }); }
int setExtendedExport() { return guarded(1, [] { return gHIDWrapper.setExtended(); }); }
int unselectExport()
{
    guarded(0, [] { return gHIDWrapper.unselectHIDDevice(); });
    return 0;
}
int unloadHIDExport()
{
    guarded(0, [] { return gHIDWrapper.unloadHID(); });
    return 0;
}
int getStatusExport() { return guarded(-1, [] { return gHIDWrapper.getStatus(); }); }
int getSerialNumberExport(char *dst, int n)
{
    guarded(1, [&] { return gHIDWrapper.getSerialNumber(dst, n); });
    return 1;
}
int resumeExport() { return guarded(0, resumeAndRead); }
int toggleLightExport() { return guarded(0, [] { return gHIDWrapper.toggleLight(); }); }
int toggleZoomExport() { return guarded(0, [] { return gHIDWrapper.toggleZoom(); }); }
int freezeExport() { return guarded(1, [] { return gHIDWrapper.setFreeze(); }); }
int unfreezeExport() { return guarded(1, [] { return gHIDWrapper.setUnfreeze(); }); }
int saveExport() { return guarded(1, [] { return gHIDWrapper.setSave(); }); }

} // namespace

extern "C" {

NEMBREL_API int init() { return initExport(); }
NEMBREL_API int selectDevice() { return selectDeviceExport(); }
NEMBREL_API int openDevice() { return openDeviceExport(); }
NEMBREL_API int setExtended() { return setExtendedExport(); }
NEMBREL_API int unselect() { return unselectExport(); }
NEMBREL_API int getStatus() { return getStatusExport(); }
NEMBREL_API int getSerialNumber(char *dst, int n) { return getSerialNumberExport(dst, n); }
NEMBREL_API int resume() { return resumeExport(); }
NEMBREL_API int toggleLight() { return toggleLightExport(); }
NEMBREL_API int toggleZoom() { return toggleZoomExport(); }
NEMBREL_API int withControllerLock(int (*fn)(void *), void *arg)
{
    return fn != nullptr ? guarded(-1, [fn, arg] { return fn(arg); }) : -1;
}

JNIEXPORT jlong JNICALL NEMBREL_JNI(init)(JNIEnv *, jobject) { return initExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(selectDevice)(JNIEnv *, jobject) { return selectDeviceExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(openDevice)(JNIEnv *, jobject) { return openDeviceExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(setExtended)(JNIEnv *, jobject) { return setExtendedExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(unselect)(JNIEnv *, jobject) { return unselectExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(getStatus)(JNIEnv *, jobject) { return getStatusExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(resume)(JNIEnv *, jobject) { return resumeExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(toggleLight)(JNIEnv *, jobject) { return toggleLightExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(toggleZoom)(JNIEnv *, jobject) { return toggleZoomExport(); }
// The host's alone: no plain export.
JNIEXPORT jlong JNICALL NEMBREL_JNI(unloadHID)(JNIEnv *, jobject) { return unloadHIDExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(freeze)(JNIEnv *, jobject) { return freezeExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(unfreeze)(JNIEnv *, jobject) { return unfreezeExport(); }
JNIEXPORT jlong JNICALL NEMBREL_JNI(save)(JNIEnv *, jobject) { return saveExport(); }
// The one export that gives the host something else: a Java string of the serial number.
JNIEXPORT jstring JNICALL NEMBREL_JNI(getSerialNumber)(JNIEnv *env, jobject)
{
    char buffer[1024];
    buffer[0] = '\0';
    getSerialNumberExport(buffer, sizeof buffer);
    if (env == nullptr) {
        return nullptr;
    }
    return env->NewStringUTF(buffer);
}

} // extern "C"
