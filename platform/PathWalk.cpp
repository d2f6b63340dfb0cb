#include "PathWalk.h"

#include "Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// Why the walk is what it is. A directory on the way may be one that other users can write, so
// whatever bears a component's name may have been put there by someone else: each component is
// looked up on its own, without following it, relative to the directory reached so far, and
// what was looked at is what is checked and used (the O_PATH handle becomes the next directory;
// a link's text is read from its handle). ".." is opened relative to the directory reached, so
// after a link it is the parent of where the link led, as the kernel itself resolves it.

namespace {

#if NEMBREL_HAVE_O_PATH
// A handle on a name itself, link or not, that reads and changes nothing.
constexpr int kLookFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int kDirFlags = O_SEARCH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
// Without a search-only mode a directory on the way must also be readable.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// The path still to walk, one component at a time.
class Rest {
public:
    // False when the text does not fit.
    bool start(const char *path) { return set(path, "", false); }

    bool absolute() const { return rest_[0] == '/'; }
    bool tooLong() const { return tooLong_; }
    // Nothing but slashes left: the walk stands on the directory it names ("/" itself).
    bool done() const { return rest_[pos_ + strspn(rest_ + pos_, "/")] == '\0'; }

    // Takes the next component into name (NAME_MAX + 1 bytes); whether it is the last one, and
    // whether a slash followed it (a name that must then be a directory). A name too long for
    // the buffer is cut, and tooLong() says so: it must not be looked up shortened.
    bool next(char *name, bool *trailingSlash)
    {
        while (rest_[pos_] == '/') {
            ++pos_;
        }
        size_t len = strcspn(rest_ + pos_, "/");
        tooLong_ = len > NAME_MAX;
        size_t keep = tooLong_ ? NAME_MAX : len;
        memcpy(name, rest_ + pos_, keep);
        name[keep] = '\0';
        pos_ += len;
        *trailingSlash = rest_[pos_] == '/';
        while (rest_[pos_] == '/') {
            ++pos_;
        }
        return rest_[pos_] == '\0';
    }

    // Puts a link's text in place of the component just taken; false when it does not fit.
    bool replaceWith(const char *target, bool trailingSlash)
    {
        char tail[PATH_MAX];
        int n = snprintf(tail, sizeof tail, "%s", rest_ + pos_);
        if (n < 0 || static_cast<size_t>(n) >= sizeof tail) {
            return false;
        }
        return set(target, tail, trailingSlash);
    }

private:
    bool set(const char *head, const char *tail, bool trailingSlash)
    {
        const char *sep = tail[0] != '\0' || trailingSlash ? "/" : "";
        int n = snprintf(rest_, sizeof rest_, "%s%s%s", head, sep, tail);
        pos_ = 0;
        return n >= 0 && static_cast<size_t>(n) < sizeof rest_;
    }

    char rest_[PATH_MAX]; // set by start() before any use
    size_t pos_ = 0;
    bool tooLong_ = false;
};

bool isDots(const char *name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

bool trustedOwner(uid_t uid)
{
    return uid == 0 || uid == geteuid();
}

// Whether others than the owner may change what is in st: a directory whose entries they may
// rename or remove (the sticky bit stops that, as in /tmp), a file they may write.
bool openToOthers(const struct stat &st)
{
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return othersWrite && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0);
}

// Looks name up in dirfd without following it: st, and where there is O_PATH a handle on it
// (else -1). False with errno set when it cannot.
bool lookUp(int dirfd, const char *name, struct stat *st, int *handle)
{
    *handle = -1;
#if NEMBREL_HAVE_O_PATH
    int h = openat(dirfd, name, kLookFlags);
    if (h < 0) {
        return false;
    }
    if (fstat(h, st) != 0) {
        int err = errno;
        close(h);
        errno = err;
        return false;
    }
    *handle = h;
    return true;
#else
    return fstatat(dirfd, name, st, AT_SYMLINK_NOFOLLOW) == 0;
#endif
}

void closeIfOpen(int fd)
{
    if (fd >= 0) {
        close(fd);
    }
}

} // namespace

PathWalk::~PathWalk()
{
    standOn(AT_FDCWD);
}

void PathWalk::standOn(int fd)
{
    if (dir_ >= 0) {
        close(dir_);
    }
    dir_ = fd;
}

// Stops at name: the text gets "/name" when named, else it is the directory the walk stands on.
bool PathWalk::fail(PathStop why, const char *name, int err, unsigned value, bool named)
{
    if (named && keepText_) {
        size_t used = strlen(text_);
        snprintf(text_ + used, sizeof text_ - used, "/%s", name);
    } else if (text_[0] == '\0') {
        snprintf(text_, sizeof text_, "/");
    }
    stop_ = why;
    snprintf(at_, sizeof at_, "%s", name);
    err_ = err;
    value_ = value;
    return false;
}

// Appends "/name" and `after` to the text; false (TooLong) when it does not fit.
bool PathWalk::addText(const PathPolicy &policy, const char *name, const char *after)
{
    if (!policy.keepText) {
        return true;
    }
    size_t used = strlen(text_);
    int n = snprintf(text_ + used, sizeof text_ - used, "/%s%s", name, after);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text_ - used) {
        text_[used] = '\0';
        return fail(PathStop::TooLong, name, 0, 0, false);
    }
    return true;
}

// The checks a directory the walk stands on passes; fd is its descriptor.
bool PathWalk::checkDir(const PathPolicy &policy, int fd, const char *name)
{
    if (!policy.ownersTrusted && !policy.closedToOthers) {
        return true;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return fail(PathStop::System, name, errno, 0, false);
    }
    if (policy.ownersTrusted && !trustedOwner(st.st_uid)) {
        return fail(PathStop::OwnerOfOthers, name, 0, static_cast<unsigned>(st.st_uid), false);
    }
    if (policy.closedToOthers && openToOthers(st)) {
        return fail(PathStop::OpenToOthers, name, 0, static_cast<unsigned>(st.st_mode & 07777), false);
    }
    return true;
}

bool PathWalk::standOnRoot(const PathPolicy &policy)
{
    int root = open("/", kDirFlags);
    if (policy.keepText) {
        text_[0] = '\0';
    }
    if (root < 0) {
        return fail(PathStop::System, "/", errno, 0, false);
    }
    standOn(root);
    return checkDir(policy, root, "/");
}

bool PathWalk::walk(const char *path, const PathPolicy &policy)
{
    standOn(AT_FDCWD);
    keepText_ = policy.keepText;
    missing_ = false;
    stop_ = PathStop::None;
    at_[0] = '\0';
    err_ = 0;
    value_ = 0;
    memset(&st_, 0, sizeof st_);
    text_[0] = '\0';
    if (policy.keepText && path != nullptr && path[0] != '/') {
        text_[0] = '.';
        text_[1] = '\0';
    }
    name_[0] = '/';
    name_[1] = '\0';
    if (path == nullptr || path[0] == '\0') {
        return fail(PathStop::System, "", ENOENT, 0, false);
    }
    Rest rest;
    if (!rest.start(path)) {
        return fail(PathStop::TooLong, path, 0, 0, false);
    }
    int links = 0;
    for (bool restart = true;;) {
        if (restart && rest.absolute() && !standOnRoot(policy)) {
            return false;
        }
        restart = false;
        if (rest.done()) {
            // Nothing named: the path ends on a directory ("/", or a link to one).
            return fail(PathStop::NotRegular, name_, 0, 0, false);
        }
        bool slash = false;
        const bool last = rest.next(name_, &slash);
        if (rest.tooLong()) {
            return fail(PathStop::System, name_, ENAMETOOLONG);
        }
        if (isDots(name_)) {
            if (last) {
                return fail(PathStop::NamesADirectory, name_);
            }
            if (name_[1] == '.') {
                int up = openat(dir_, "..", kDirFlags);
                if (up < 0) {
                    return fail(PathStop::System, name_, errno);
                }
                standOn(up);
                if (policy.keepText) {
                    // The text holds directories only, no link: its parent is the text up to its
                    // last slash (the root's is itself; a relative text above its start grows).
                    char *cut = strrchr(text_, '/');
                    if (strcmp(text_, ".") == 0 || (cut != nullptr && strcmp(cut, "/..") == 0)) {
                        if (!addText(policy, "..")) {
                            return false;
                        }
                    } else if (cut != nullptr) {
                        *cut = '\0';
                    }
                }
                if (!checkDir(policy, up, name_)) {
                    return false;
                }
            }
            continue;
        }
        struct stat st;
        int handle = -1;
        if (!lookUp(dir_, name_, &st, &handle)) {
            const int err = errno;
            if (err == ENOENT && last && !slash && policy.mayBeMissing) {
                missing_ = true;
                return addText(policy, name_);
            }
            return fail(PathStop::System, name_, err);
        }
        if (S_ISLNK(st.st_mode)) {
            if (!trustedOwner(st.st_uid)) {
                closeIfOpen(handle);
                return fail(PathStop::LinkOfOthers, name_, 0, static_cast<unsigned>(st.st_uid));
            }
            if (!policy.followLinks || (handle < 0 && !policy.linksByName)) {
                closeIfOpen(handle);
                return fail(PathStop::LinkNotFollowed, name_);
            }
            // A second name of a link says nothing of who put it here: where the system lets
            // anyone hard-link what they do not own, another user can pin root's link, or ours,
            // in a shared folder, to send us where that link leads.
            if (policy.linksOneName && st.st_nlink != 1) {
                closeIfOpen(handle);
                return fail(PathStop::LinkHardLinked, name_);
            }
            if (++links > policy.maxLinks) {
                closeIfOpen(handle);
                return fail(PathStop::TooManyLinks, name_);
            }
            // The text of the link that was inspected: another link put under the same name
            // meanwhile is not read.
            char target[PATH_MAX];
            ssize_t n = handle >= 0 ? readlinkat(handle, "", target, sizeof target)
                                    : readlinkat(dir_, name_, target, sizeof target);
            const int err = n < 0 ? errno : n == 0 ? ENOENT : ENAMETOOLONG;
            closeIfOpen(handle);
            if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) {
                return fail(PathStop::LinkUnreadable, name_, err);
            }
            target[n] = '\0';
            if (!rest.replaceWith(target, slash)) {
                return fail(PathStop::TooLong, name_);
            }
            restart = true; // an absolute text starts again at "/"
            continue;
        }
        if (policy.ownersTrusted && !trustedOwner(st.st_uid)) {
            closeIfOpen(handle);
            return fail(PathStop::OwnerOfOthers, name_, 0, static_cast<unsigned>(st.st_uid));
        }
        if (!last) {
            if (!S_ISDIR(st.st_mode)) {
                closeIfOpen(handle);
                return fail(PathStop::NotADirectory, name_);
            }
            if (policy.closedToOthers && openToOthers(st)) {
                closeIfOpen(handle);
                return fail(PathStop::OpenToOthers, name_, 0, static_cast<unsigned>(st.st_mode & 07777));
            }
            if (handle < 0) {
                // Opened after the look, without following: it must be what was looked at.
                handle = openat(dir_, name_, kDirFlags);
                struct stat now;
                if (handle < 0) {
                    // A link (not followed) or a file is there now instead of the directory.
                    const int err = errno;
                    return err == ENOTDIR || err == ELOOP ? fail(PathStop::Changed, name_)
                                                          : fail(PathStop::System, name_, err);
                }
                if (fstat(handle, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
                    close(handle);
                    return fail(PathStop::Changed, name_);
                }
            }
            standOn(handle);
            if (!addText(policy, name_)) {
                return false;
            }
            continue;
        }
        closeIfOpen(handle);
        if (slash) {
            addText(policy, name_, "/");
            return fail(PathStop::NamesADirectory, name_, 0, 0, false);
        }
        if (!S_ISREG(st.st_mode)) {
            return fail(PathStop::NotRegular, name_);
        }
        if (policy.closedToOthers && openToOthers(st)) {
            return fail(PathStop::OpenToOthers, name_, 0, static_cast<unsigned>(st.st_mode & 07777));
        }
        if (policy.finalOneName && st.st_nlink != 1) {
            return fail(PathStop::HardLinked, name_);
        }
        st_ = st;
        return addText(policy, name_);
    }
}
