// Which of the facilities that not every POSIX system has this build uses. Each is decided by a
// feature test that the platform's own headers answer (a macOS build answers "no" to all four),
// never by the platform's name. NEMBREL_PORTABLE_POSIX (the CMake option of that name) answers
// "no" to all of them on Linux too, so that the branches another platform takes are compiled and
// tested here.
#ifndef NEMBREL_PLATFORM_H
#define NEMBREL_PLATFORM_H

// A C file must define _GNU_SOURCE before its first include on Linux (C++ has it by default), or
// <fcntl.h> hides O_PATH and F_OFD_SETLK and this header answers "no" without a word.
#include <fcntl.h>
#include <unistd.h>

#ifndef NEMBREL_PORTABLE_POSIX
#define NEMBREL_PORTABLE_POSIX 0
#endif

// A handle on a name that neither reads nor follows it (the log's rule inspects links with it).
#if defined(O_PATH) && !NEMBREL_PORTABLE_POSIX
#define NEMBREL_HAVE_O_PATH 1
#else
#define NEMBREL_HAVE_O_PATH 0
#endif

// Record locks held by the open file description rather than by the process.
#if defined(F_OFD_SETLK) && !NEMBREL_PORTABLE_POSIX
#define NEMBREL_HAVE_OFD_LOCKS 1
#else
#define NEMBREL_HAVE_OFD_LOCKS 0
#endif

// Unnamed process-private semaphores that work (macOS declares sem_init, and sets
// _POSIX_SEMAPHORES to -1: the call fails there).
#if defined(_POSIX_SEMAPHORES) && _POSIX_SEMAPHORES > 0 && !NEMBREL_PORTABLE_POSIX
#define NEMBREL_HAVE_UNNAMED_SEMAPHORES 1
#else
#define NEMBREL_HAVE_UNNAMED_SEMAPHORES 0
#endif

// /proc/self/fd, through which an open descriptor can be reopened or named.
#if defined(__linux__) && !NEMBREL_PORTABLE_POSIX
#define NEMBREL_HAVE_PROC_SELF_FD 1
#else
#define NEMBREL_HAVE_PROC_SELF_FD 0
#endif

#endif
