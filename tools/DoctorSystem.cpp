#include "DoctorSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DeviceText.h"
#include "ToolPaths.h"

namespace {

constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

ReadResult fromErrno(int e)
{
    switch (e) {
    case ENOENT:
        return ReadResult::kMissing;
    case ENODEV:
    case ENXIO:
    case ESTALE:
        return ReadResult::kGone;
    case EACCES:
    case EPERM:
        return ReadResult::kNoAccess;
    case ELOOP:
    case EISDIR:
        return ReadResult::kNotRegular;
    default:
        return ReadResult::kFailed;
    }
}

// A text file under the root, as a stream: a regular file only, never a FIFO that would block.
FILE *openText(const char *path)
{
    char full[4096];
    if (!underRoot(path, full, sizeof full)) {
        return nullptr;
    }
    int fd = open(full, kReadFlags);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) {
            close(fd);
        }
        return nullptr;
    }
    FILE *f = fdopen(fd, "r");
    if (f == nullptr) {
        close(fd);
    }
    return f;
}

// One line of a text file into line (n bytes, newline removed); the rest of an over-long line is
// passed over, so that it cannot pass for a line of its own, and cut (may be null) says so. Read
// a byte at a time: a NUL byte ends the line's text, never the line, which fgets could not tell.
bool nextLine(FILE *f, char *line, size_t n, bool *cut = nullptr)
{
    size_t used = 0;
    bool over = false;
    int c = std::fgetc(f);
    if (c == EOF) {
        return false;
    }
    for (; c != EOF && c != '\n'; c = std::fgetc(f)) {
        if (used + 1 < n) {
            line[used++] = static_cast<char>(c);
        } else {
            over = true;
        }
    }
    line[used] = '\0';
    if (cut != nullptr) {
        *cut = over;
    }
    return true;
}

} // namespace

const char *doctorRoot()
{
    static const char *root = nullptr;
    if (root == nullptr) {
        const char *r = toolSeam(ToolSeam::kDoctorRoot);
        root = r != nullptr ? r : "";
    }
    return root;
}

bool underRoot(const char *path, char *out, size_t n)
{
    int w = std::snprintf(out, n, "%s%s", doctorRoot(), path);
    return w >= 0 && static_cast<size_t>(w) < n;
}

namespace {

// Reads fd (closed here), opened as readSmallFile says; when expected is given, fd must be that
// file.
ReadResult readOpened(int fd, const struct stat *expected, char *out, size_t n, int *err)
{
    out[0] = '\0';
    if (fd < 0) {
        if (err != nullptr) {
            *err = errno;
        }
        return fromErrno(errno);
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (expected != nullptr && (st.st_dev != expected->st_dev || st.st_ino != expected->st_ino))) {
        close(fd);
        return ReadResult::kNotRegular;
    }
    size_t used = 0;
    ReadResult result = ReadResult::kOk;
    while (used + 1 < n) {
        ssize_t got = read(fd, out + used, n - 1 - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            if (err != nullptr) {
                *err = errno;
            }
            // A sysfs attribute of a device that was unplugged meanwhile reads as ENODEV.
            result = errno == ENOENT ? ReadResult::kGone : fromErrno(errno);
            break;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<size_t>(got);
    }
    close(fd);
    // A text longer than out is shortened before a character, not inside one: a cut one would be
    // shown as bytes the file does not hold.
    if (used + 1 == n) {
        used = wholeUtf8Length(out, used);
    }
    out[used] = '\0';
    if (used > 0 && out[used - 1] == '\n') {
        out[used - 1] = '\0';
    }
    if (result != ReadResult::kOk) {
        out[0] = '\0';
    }
    return result;
}

} // namespace

ReadResult readSmallFile(int dirfd, const char *name, char *out, size_t n, int *err)
{
    return readOpened(openat(dirfd, name, kReadFlags), nullptr, out, n, err);
}

ReadResult readFileOrRootLink(const char *path, char *out, size_t n, int *err)
{
    struct stat link;
    if (lstat(path, &link) != 0 || !S_ISLNK(link.st_mode) || link.st_uid != 0) {
        return readSmallFile(AT_FDCWD, path, out, n, err);
    }
    // What it leads to is looked at before it is opened (never a device), and must be what opens.
    out[0] = '\0';
    struct stat target;
    if (stat(path, &target) != 0) {
        if (err != nullptr) {
            *err = errno;
        }
        // A link that leads nowhere still bears the name.
        return errno == ENOENT ? ReadResult::kNotRegular : fromErrno(errno);
    }
    if (!S_ISREG(target.st_mode)) {
        return ReadResult::kNotRegular;
    }
    return readOpened(open(path, kReadFlags & ~O_NOFOLLOW), &target, out, n, err);
}

Identity currentIdentity()
{
    Identity who{};
    const char *seam = toolSeam(ToolSeam::kDoctorUser);
    if (seam != nullptr) {
        // name:uid:gid,gid,...
        const char *colon = std::strchr(seam, ':');
        size_t len = colon != nullptr ? static_cast<size_t>(colon - seam) : std::strlen(seam);
        std::snprintf(who.name, sizeof who.name, "%.*s", static_cast<int>(len < 63 ? len : 63), seam);
        const char *p = colon != nullptr ? colon + 1 : "";
        char *end = nullptr;
        who.uid = static_cast<uid_t>(std::strtoul(p, &end, 10));
        p = end != nullptr && *end == ':' ? end + 1 : "";
        while (*p != '\0' && who.groupCount < kMaxGroups) {
            who.groups[who.groupCount++] = static_cast<gid_t>(std::strtoul(p, &end, 10));
            if (end == p) {
                break;
            }
            p = *end == ',' ? end + 1 : end;
        }
        return who;
    }
    who.uid = geteuid();
    who.groups[who.groupCount++] = getegid();
    // Asked with room for as many as the kernel allows: with less room than the user has groups
    // getgroups gives none at all.
    static gid_t list[NGROUPS_MAX];
    int n = getgroups(NGROUPS_MAX, list);
    for (int i = 0; i < n && who.groupCount < kMaxGroups; ++i) {
        who.groups[who.groupCount++] = list[i];
    }
    const passwd *pw = getpwuid(who.uid);
    std::snprintf(who.name, sizeof who.name, "%s", pw != nullptr ? pw->pw_name : "");
    return who;
}

bool inGroups(const Identity &who, gid_t gid)
{
    for (int i = 0; i < who.groupCount; ++i) {
        if (who.groups[i] == gid) {
            return true;
        }
    }
    return false;
}

namespace {

// The line of etc/group for a gid (byNumber) or a name; the fields split in place. cut says that
// the line was longer than n, its last field shortened.
bool findGroup(bool byNumber, gid_t gid, const char *name, char *line, size_t n, char **fields, bool *cut)
{
    FILE *f = openText("/etc/group");
    if (f == nullptr) {
        return false;
    }
    bool found = false;
    while (!found && nextLine(f, line, n, cut)) {
        char *p = line;
        for (int k = 0; k < 4; ++k) {
            fields[k] = p;
            char *colon = k < 3 ? std::strchr(p, ':') : nullptr;
            if (colon == nullptr && k < 3) {
                fields[0] = nullptr;
                break;
            }
            if (colon != nullptr) {
                *colon = '\0';
                p = colon + 1;
            }
        }
        if (fields[0] == nullptr) {
            continue;
        }
        char *end = nullptr;
        unsigned long number = std::strtoul(fields[2], &end, 10);
        found = byNumber ? (end != fields[2] && *end == '\0' && number == gid) : std::strcmp(fields[0], name) == 0;
    }
    std::fclose(f);
    return found;
}

} // namespace

GroupEntry lookUpGroup(gid_t gid, const char *user)
{
    GroupEntry g{};
    char line[4096];
    char *fields[4] = {};
    bool cut = false;
    if (!findGroup(true, gid, nullptr, line, sizeof line, fields, &cut)) {
        return g;
    }
    g.listed = true;
    std::snprintf(g.name, sizeof g.name, "%s", fields[0]);
    // The member at the cut may be the start of a longer name: it is not taken.
    char *lastComma = cut && fields[3] != nullptr ? std::strrchr(fields[3], ',') : nullptr;
    if (cut && fields[3] != nullptr) {
        *(lastComma != nullptr ? lastComma : fields[3]) = '\0';
    }
    for (char *m = fields[3]; m != nullptr && *m != '\0';) {
        size_t len = std::strcspn(m, ",");
        if (user[0] != '\0' && std::strlen(user) == len && std::strncmp(m, user, len) == 0) {
            g.member = true;
        }
        m += len;
        m += *m == ',' ? 1 : 0;
    }
    return g;
}

long groupNumber(const char *name)
{
    char line[4096];
    char *fields[4] = {};
    bool cut = false;
    if (!findGroup(false, 0, name, line, sizeof line, fields, &cut)) {
        return -1;
    }
    char *end = nullptr;
    unsigned long number = std::strtoul(fields[2], &end, 10);
    return end != fields[2] && *end == '\0' ? static_cast<long>(number) : -1;
}

Acl readAcl(const char *path)
{
    // The kernel's form of the attribute: a version word, then entries of tag, permissions and id.
    constexpr uint32_t kVersion = 2;
    constexpr uint16_t kUser = 0x02;
    constexpr uint16_t kGroupObj = 0x04;
    constexpr uint16_t kGroup = 0x08;
    constexpr uint16_t kMask = 0x10;
    Acl acl{};
    unsigned char raw[4 + 8 * kMaxAclEntries];
    ssize_t len = lgetxattr(path, "system.posix_acl_access", raw, sizeof raw);
    if (len < 0) {
        acl.gone = errno == ENOENT || errno == ENODEV;
        acl.unreadable = !acl.gone && errno != ENODATA && errno != ENOTSUP;
        return acl;
    }
    uint32_t version;
    std::memcpy(&version, raw, 4);
    if (len < 4 || (len - 4) % 8 != 0 || version != kVersion) {
        acl.unreadable = true;
        return acl;
    }
    acl.present = true;
    for (ssize_t at = 4; at < len; at += 8) {
        uint16_t tag;
        uint16_t perm;
        uint32_t id;
        std::memcpy(&tag, raw + at, 2);
        std::memcpy(&perm, raw + at + 2, 2);
        std::memcpy(&id, raw + at + 4, 4);
        if (tag == kMask) {
            acl.hasMask = true;
            acl.mask = perm & 7u;
        } else if (tag == kGroupObj) {
            acl.hasGroupObj = true;
            acl.groupObj = perm & 7u;
        } else if ((tag == kUser || tag == kGroup) && acl.count < kMaxAclEntries) {
            acl.entries[acl.count++] = {tag == kUser, id, perm & 7u};
        }
    }
    return acl;
}

unsigned groupPermission(mode_t mode, const Acl &acl)
{
    // With a mask the mode's group bits are the mask, which limits the group's entry but is not it.
    unsigned mask = acl.hasMask ? acl.mask : 7u;
    return (acl.hasGroupObj ? acl.groupObj : (mode >> 3) & 7u) & mask;
}

bool mayReadWrite(const Identity &who, uid_t owner, gid_t group, mode_t mode, const Acl &acl, const char **how)
{
    constexpr unsigned kRw = 6;
    if (who.uid == 0) {
        *how = "as root";
        return true;
    }
    if (who.uid == owner) {
        *how = "as its owner";
        return ((mode >> 6) & kRw) == kRw;
    }
    // With an ACL the group bits of the mode are its mask.
    unsigned mask = acl.hasMask ? acl.mask : 7u;
    for (int i = 0; i < acl.count; ++i) {
        if (acl.entries[i].isUser && acl.entries[i].id == who.uid) {
            *how = "through the ACL's entry for this user";
            return (acl.entries[i].perm & mask & kRw) == kRw;
        }
    }
    bool matched = false;
    if (inGroups(who, group)) {
        matched = true;
        if ((groupPermission(mode, acl) & kRw) == kRw) {
            *how = "through the node's group";
            return true;
        }
    }
    for (int i = 0; i < acl.count; ++i) {
        if (!acl.entries[i].isUser && inGroups(who, acl.entries[i].id)) {
            matched = true;
            if ((acl.entries[i].perm & mask & kRw) == kRw) {
                *how = "through the ACL's entry for a group of this user";
                return true;
            }
        }
    }
    if (matched) {
        *how = "its group's permissions are not read and write";
        return false;
    }
    *how = "as any other user";
    return (mode & kRw) == kRw;
}

SeatSession seatSession(uid_t uid)
{
    SeatSession s{};
    char dir[4096];
    if (!underRoot("/run/systemd/sessions", dir, sizeof dir)) {
        return s;
    }
    int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = dfd >= 0 ? fdopendir(dfd) : nullptr;
    if (d == nullptr) {
        if (dfd >= 0) {
            close(dfd);
        }
        return s;
    }
    s.readable = true;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] == '.' || std::strchr(e->d_name, '.') != nullptr) {
            continue; // "." and logind's temporary files
        }
        char text[4096];
        if (readSmallFile(dirfd(d), e->d_name, text, sizeof text) != ReadResult::kOk) {
            continue;
        }
        unsigned long sessionUid = ~0ul;
        char seat[32] = "";
        bool active = false;
        for (char *line = text; line != nullptr && *line != '\0';) {
            char *next = std::strchr(line, '\n');
            if (next != nullptr) {
                *next++ = '\0';
            }
            if (std::strncmp(line, "UID=", 4) == 0) {
                sessionUid = std::strtoul(line + 4, nullptr, 10);
            } else if (std::strncmp(line, "SEAT=", 5) == 0) {
                std::snprintf(seat, sizeof seat, "%s", line + 5);
            } else if (std::strcmp(line, "ACTIVE=1") == 0) {
                active = true;
            }
            line = next;
        }
        if (sessionUid == uid && seat[0] != '\0' && (!s.atSeat || (active && !s.active))) {
            s.atSeat = true;
            s.active = active;
            std::snprintf(s.seat, sizeof s.seat, "%s", seat);
        }
    }
    closedir(d);
    return s;
}

UdevRecord udevRecord(unsigned major, unsigned minor, const char *tag)
{
    UdevRecord r{};
    char name[4096];
    char path[64];
    std::snprintf(path, sizeof path, "/run/udev/data/c%u:%u", major, minor);
    if (!underRoot(path, name, sizeof name)) {
        r.read = ReadResult::kFailed;
        return r;
    }
    char text[16384];
    r.read = readSmallFile(AT_FDCWD, name, text, sizeof text);
    for (char *line = text; r.read == ReadResult::kOk && *line != '\0';) {
        char *next = std::strchr(line, '\n');
        if (next != nullptr) {
            *next++ = '\0';
        }
        // G: the tags udev ever gave it; Q: those of the latest event.
        if ((line[0] == 'G' || line[0] == 'Q') && line[1] == ':' && std::strcmp(line + 2, tag) == 0) {
            r.tagged = true;
        }
        line = next != nullptr ? next : line + std::strlen(line);
    }
    return r;
}

bool packageVersion(const char *package, char *version, size_t n)
{
    FILE *f = openText("/var/lib/dpkg/status");
    if (f == nullptr) {
        return false;
    }
    char line[4096];
    bool ours = false;
    bool installed = false;
    char found[128] = "";
    bool done = false;
    while (!done) {
        bool more = nextLine(f, line, sizeof line);
        if (!more || line[0] == '\0') {
            done = ours || !more;
            if (!done) {
                ours = installed = false;
                found[0] = '\0';
            }
            continue;
        }
        if (std::strncmp(line, "Package: ", 9) == 0) {
            ours = std::strcmp(line + 9, package) == 0;
        } else if (std::strncmp(line, "Status: ", 8) == 0) {
            installed = std::strstr(line + 8, " installed") != nullptr;
        } else if (std::strncmp(line, "Version: ", 9) == 0) {
            std::snprintf(found, sizeof found, "%.127s", line + 9);
        }
    }
    std::fclose(f);
    bool ok = ours && installed && found[0] != '\0';
    std::snprintf(version, n, "%s", ok ? found : "");
    return ok;
}

bool packageOwns(const char *package, const char *path)
{
    char info[4096];
    if (!underRoot("/var/lib/dpkg/info", info, sizeof info)) {
        return false;
    }
    int dfd = open(info, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = dfd >= 0 ? fdopendir(dfd) : nullptr;
    if (d == nullptr) {
        if (dfd >= 0) {
            close(dfd);
        }
        return false;
    }
    size_t plen = std::strlen(package);
    bool owns = false;
    while (const dirent *e = readdir(d)) {
        const char *n = e->d_name;
        size_t len = std::strlen(n);
        // "<package>.list", or "<package>:<arch>.list" for a package of several architectures.
        if (owns || std::strncmp(n, package, plen) != 0 || (n[plen] != '.' && n[plen] != ':') || len < 5 ||
            std::strcmp(n + len - 5, ".list") != 0 || (n[plen] == '.' && len != plen + 5)) {
            continue;
        }
        char file[8192];
        std::snprintf(file, sizeof file, "/var/lib/dpkg/info/%s", n);
        FILE *f = openText(file);
        char line[4096];
        while (f != nullptr && !owns && nextLine(f, line, sizeof line)) {
            owns = std::strcmp(line, path) == 0;
        }
        if (f != nullptr) {
            std::fclose(f);
        }
    }
    closedir(d);
    return owns;
}
