// The export and the four-part version query.
#include "Pellimor.h"

#include <cstdint>
#include <cstdio>

#include "FileVersionQuery.h"
#include "PellimorInternal.h"

namespace {

// Why this thread's last lookup through the export gave "0.0.0.0". The lookups themselves keep
// nothing; this is only what a C caller may ask afterwards, like errno.
thread_local int tLastProblem = 0;

} // namespace

CPellimor &CPellimor::operator=(const CPellimor &)
{
    return *this;
}

int GetFileVersionParts(const char *path, unsigned *part1, unsigned *part2, unsigned *part3, unsigned *part4,
                        VersionProblem *why)
{
    if (path == nullptr || part1 == nullptr || part2 == nullptr || part3 == nullptr || part4 == nullptr) {
        if (why != nullptr) {
            *why = VersionProblem::NoPath;
        }
        return 0;
    }
    std::uint32_t ms = 0;
    std::uint32_t ls = 0;
    if (!queryFileVersion(path, &ms, &ls, why)) {
        return 0;
    }
    *part1 = ms >> 16;
    *part2 = ms & 0xFFFFu;
    *part3 = ls >> 16;
    *part4 = ls & 0xFFFFu;
    return 1;
}

extern "C" JNIEXPORT jstring JNICALL
Java_rizever_1client_1imaging_cam_RadidOdiDLLDlg_GetFileVersionInfoDLL(JNIEnv *env, jobject, jstring path, jint)
{
    if (env == nullptr || env->functions == nullptr) {
        return nullptr; // without an environment no string can be made
    }
    unsigned parts[4] = {0, 0, 0, 0};
    char native[kPathBufferSize];
    char result[kResultBufferSize];
    VersionProblem problem = VersionProblem::NoPath;

    // A null path would crash the JVM inside GetStringChars; it simply has no version.
    if (path != nullptr) {
        // The characters are not terminated: only GetStringLength of them may be read.
        const jsize length = env->GetStringLength(path);
        const jchar *chars = env->GetStringChars(path, nullptr);
        if (chars == nullptr) {
            problem = VersionProblem::NoMemory; // the JVM could not hand the characters over
        } else {
            if (length <= 0) {
                problem = VersionProblem::NoPath;
            } else if (!javaPathToNative(chars, length, native)) {
                problem = VersionProblem::PathNotUsable;
            } else {
                GetFileVersionParts(native, &parts[0], &parts[1], &parts[2], &parts[3], &problem);
            }
            env->ReleaseStringChars(path, chars);
        }
    }
    tLastProblem = static_cast<int>(problem);
    std::snprintf(result, sizeof result, "%d.%d.%d.%d", static_cast<int>(parts[0] & 0xFFFFu),
                  static_cast<int>(parts[1] & 0xFFFFu), static_cast<int>(parts[2] & 0xFFFFu),
                  static_cast<int>(parts[3] & 0xFFFFu));
    return env->NewStringUTF(result);
}

int getVersionProblemCode(void)
{
    return tLastProblem;
}
