// The library's JNI exports: the native methods of rizever_client_imaging.cam.HIDWrapperW, as
// the header that javac generates from the class declares them, so that the compiler checks the
// library's definitions and every caller against the Java declaration.
#ifndef NEMBREL_JNI_H
#define NEMBREL_JNI_H

#include <jni.h>

#include "rizever_client_imaging_cam_HIDWrapperW.h"

// The JNI name of a native method of HIDWrapperW, and the same as text (for dlsym). Frozen
// (docs/frozen.md): the host binds these names.
#define NEMBREL_JNI(name) Java_rizever_1client_1imaging_cam_HIDWrapperW_##name
#define NEMBREL_JNI_SYMBOL(name) "Java_rizever_1client_1imaging_cam_HIDWrapperW_" #name

#endif
