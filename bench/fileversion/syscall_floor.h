/*
 * C-linkage declarations of the two system-call floors, so C++ callers reach the C definitions.
 */
#ifndef SYSCALL_FLOOR_H
#define SYSCALL_FLOOR_H
#ifdef __cplusplus
extern "C" {
#endif
int syscall_floor(const char *path, unsigned reads, unsigned long long bytes);
int syscall_floor_lookup(const char *path, unsigned reads, unsigned long long bytes);
#ifdef __cplusplus
}
#endif
#endif
