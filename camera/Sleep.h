// The library's one way to pause: every pause of the controller goes through msleep, an export,
// so that a stand-in loaded ahead of the library (the simulated camera) can take its place.
#ifndef NEMBREL_SLEEP_H
#define NEMBREL_SLEEP_H

#include "NembrelExport.h"

// Pauses the calling thread for ms milliseconds with one nanosleep; always 1. Frozen
// (docs/frozen.md): exported by this signature.
NEMBREL_API int msleep(unsigned long ms);

#endif
