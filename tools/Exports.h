// The camera library's exports that the tool calls: the plain ones from Nembrel.h, and the
// JNI-only ones (freeze, unfreeze, save), which ignore their JNI arguments and so may be called
// with null ones. Declared here for their types only: the tool looks them up at run time.
#pragma once

#include <jni.h>

#include "Nembrel.h"

#define NEMBREL_JNI(name) Java_rizever_1client_1imaging_cam_HIDWrapperW_##name

extern "C" {
JNIEXPORT jlong JNICALL NEMBREL_JNI(freeze)(JNIEnv *, jobject);
JNIEXPORT jlong JNICALL NEMBREL_JNI(unfreeze)(JNIEnv *, jobject);
JNIEXPORT jlong JNICALL NEMBREL_JNI(save)(JNIEnv *, jobject);
}
