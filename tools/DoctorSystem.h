// What doctor reads of the system, read-only and opening no device: sysfs, the device nodes'
// metadata and ACL, the group database, the seat sessions, udev's rules and records, dpkg's
// database. Every path is taken under a root ("" for the real system; the build tree's tool lets
// a test put a fake system there). Nothing read here is trusted: texts are kept as raw bytes,
// bounded, for the caller to escape.
#pragma once

#include <sys/types.h>

#include <cstddef>

// How reading one file or folder went.
enum class ReadResult {
    kOk,
    kMissing,    // not there (it never was, as far as we can tell)
    kGone,       // there a moment ago (listed), gone now, or the device went away mid-read
    kNoAccess,   // this user may not read it
    kNotRegular, // a FIFO, a device, a folder, a link where a file belongs: never read
    kFailed,     // another error
};

// "/sys/bus/usb/devices" and the like under the root, in out (n bytes); false when it does not fit.
bool underRoot(const char *path, char *out, size_t n);
const char *doctorRoot(); // "" unless a test put a fake system in place

// Reads a small file (a sysfs attribute, a udev record, a rule file) relative to dirfd: a regular
// file only, opened without following a link and without blocking, at most n - 1 bytes (a UTF-8
// character cut there dropped), one trailing newline removed. err gets errno for kFailed and kNoAccess.
ReadResult readSmallFile(int dirfd, const char *name, char *out, size_t n, int *err = nullptr);

// The same for a file by its path, where the name may be a link of root's that the system itself
// follows (udev's rules): such a link is followed to a regular file; another user's is not.
ReadResult readFileOrRootLink(const char *path, char *out, size_t n, int *err = nullptr);

// The identity whose access is judged: this process's, or the test's (NEMBREL_DOCTOR_USER=
// "name:uid:gid,gid,...").
constexpr int kMaxGroups = 1024; // a directory service's user may have hundreds
struct Identity {
    char name[64];
    uid_t uid;
    gid_t groups[kMaxGroups]; // the effective group first
    int groupCount;
};
Identity currentIdentity();
bool inGroups(const Identity &who, gid_t gid);

// The group database (etc/group under the root): a group's name, and whether user is a member
// by name. name gets "" and member false when the group is not listed or the file is unreadable.
struct GroupEntry {
    char name[64];
    bool listed;
    bool member; // named among its members, or the user's own primary group is taken elsewhere
};
GroupEntry lookUpGroup(gid_t gid, const char *user);
// The number of a group by name, or -1.
long groupNumber(const char *name);

// The POSIX ACL of a file (system.posix_acl_access), parsed: the named user and group entries,
// the owning group's entry and the mask, as rwx bits.
constexpr int kMaxAclEntries = 32;
struct Acl {
    bool present;
    bool unreadable; // the attribute exists but could not be read or parsed
    bool gone;       // the file itself went away (a device node whose device was unplugged)
    struct Entry {
        bool isUser;
        unsigned id;
        unsigned perm;
    } entries[kMaxAclEntries];
    int count;
    bool hasMask;
    unsigned mask;
    bool hasGroupObj; // with a mask, the mode's group bits are the mask, and this is the group's own
    unsigned groupObj;
};
Acl readAcl(const char *path);

// The owning group's rwx bits as the kernel applies them: with an ACL its own entry under the mask.
unsigned groupPermission(mode_t mode, const Acl &acl);

// Whether who may read and write a node of this owner, group, mode and ACL, as the kernel decides
// (root always may); how names the way ("as its owner", "through the group", "through the ACL").
bool mayReadWrite(const Identity &who, uid_t owner, gid_t group, mode_t mode, const Acl &acl, const char **how);

// The user's sessions (run/systemd/sessions under the root): whether one is at a seat, and
// whether that one is active; seat gets the seat's name.
struct SeatSession {
    bool readable;
    bool atSeat;
    bool active;
    char seat[32];
};
SeatSession seatSession(uid_t uid);

// Whether udev's record of a character device (run/udev/data/c<major>:<minor>) carries the tag.
// readable false when there is no record or it cannot be read.
struct UdevRecord {
    ReadResult read;
    bool tagged;
};
UdevRecord udevRecord(unsigned major, unsigned minor, const char *tag);

// The dpkg database: an installed package's version, and whether a file is one of its files.
bool packageVersion(const char *package, char *version, size_t n);
bool packageOwns(const char *package, const char *path);
