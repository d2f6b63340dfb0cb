// The camera library's exports that the tool calls: the plain ones (Nembrel.h), and the
// JNI-only ones (freeze, unfreeze, save: NembrelJni.h, generated from the host class), which
// ignore their JNI arguments and so may be called with null ones. Included for their types and
// names only: the tool looks them up at run time.
#pragma once

#include "Nembrel.h"
#include "NembrelJni.h"
