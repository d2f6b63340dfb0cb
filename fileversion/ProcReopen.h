// Whether the lookup opens the file it has checked through /proc/self/fd (FileVersionQueryPE.cpp),
// which a build does where the system has both O_PATH and /proc. Such a build gives no version
// for any file where /proc is not mounted; a caller that explains a "0.0.0.0" asks
// lookupLacksProc().
#pragma once

#include <sys/stat.h>

#include "Platform.h"

#define PELLIMOR_REOPENS_THROUGH_PROC (NEMBREL_HAVE_O_PATH && NEMBREL_HAVE_PROC_SELF_FD)

constexpr char kProcSelfFd[] = "/proc/self/fd";

// True when this build reopens through /proc and /proc/self/fd is not there.
inline bool lookupLacksProc()
{
#if PELLIMOR_REOPENS_THROUGH_PROC
    struct stat info = {};
    return ::stat(kProcSelfFd, &info) != 0 || !S_ISDIR(info.st_mode);
#else
    return false;
#endif
}
