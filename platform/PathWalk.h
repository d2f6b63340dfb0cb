// The walk of a path one component at a time, for a file that must be what it seems: the camera
// library's log, and the libraries the camera tool loads code from. Each component is looked up
// on its own, without following it, from a descriptor of the directory reached so far, and
// inspected (fstat of the handle, where the system has O_PATH) before it is used; a symbolic
// link is followed only under the policy, its text read from the handle that was inspected.
// What the caller does with the final name (open it, create it, load it) is its own.
#ifndef NEMBREL_PATHWALK_H
#define NEMBREL_PATHWALK_H

#include <climits>
#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>

// How many symbolic links one path may pass through, every component counted together.
constexpr int kMaxPathLinks = 8;

// Which links a walk follows, who may own what on the way, and what the final name must be.
struct PathPolicy {
    int maxLinks = kMaxPathLinks;
    // Whether a link of root's or the (effective) user's own is followed. Where a link cannot be
    // inspected before it is used (no O_PATH), only with linksByName.
    bool followLinks = true;
    // Where there is no O_PATH, read a link by its name after looking at it: sound only where
    // nobody else can put another link under that name meanwhile (closedToOthers).
    bool linksByName = false;
    // A link with a second hard link is not followed: it says nothing of who put it there.
    bool linksOneName = false;
    // "/" (when the walk starts there), every directory on the way and the final file belong to
    // root or the user; links always must.
    bool ownersTrusted = false;
    // ... and none of them may be written by group or others, but for a sticky directory.
    bool closedToOthers = false;
    // The final name is a regular file with exactly one link.
    bool finalOneName = false;
    // A final name that does not exist ends the walk well (the caller creates it).
    bool mayBeMissing = false;
    // Keep the path as walked (text()); a relative walk's text starts with ".".
    bool keepText = false;
};

// Why a walk stopped where it did.
enum class PathStop {
    None,
    System,          // a system call failed (error())
    TooLong,         // the path, or it with a link's text put in, does not fit
    LinkOfOthers,    // a link of neither root nor the user (value(): its uid)
    LinkNotFollowed, // a link where none may be followed
    LinkHardLinked,  // a link with a second name (linksOneName)
    TooManyLinks,    // more than maxLinks
    LinkUnreadable,  // its text could not be read (error())
    OwnerOfOthers,   // a directory or the file of another user (ownersTrusted; value(): uid)
    OpenToOthers,    // a directory or the file others may write (closedToOthers; value(): mode)
    NotADirectory,   // something else where the path needs a directory
    NotRegular,      // the final name is no regular file, or the path names no file at all ("/")
    HardLinked,      // the final file has a second name (finalOneName)
    NamesADirectory, // the path ends in "/", "/." or "/.."
    Changed,         // a directory is not the one looked at (no O_PATH: looked at, then opened)
};

class PathWalk {
public:
    PathWalk() { name_[0] = at_[0] = text_[0] = '\0'; }
    PathWalk(const PathWalk &) = delete;
    PathWalk &operator=(const PathWalk &) = delete;
    ~PathWalk();

    // Walks path (absolute, or relative to the working directory) under policy: true when it
    // reaches a final name the policy accepts, else stop() says why.
    bool walk(const char *path, const PathPolicy &policy);

    // After a walk that ended well: the directory that holds the final name (the walk's own
    // descriptor, or AT_FDCWD), that name, and what it was when looked at; missing() when it
    // does not exist (mayBeMissing). The caller opens the name again relative to dirFd() with
    // O_NOFOLLOW and compares what it opened with stat().
    int dirFd() const { return dir_; }
    const char *name() const { return name_; }
    const struct stat &stat() const { return st_; }
    bool missing() const { return missing_; }

    // After a walk that stopped: why, at which component (raw bytes, at most NAME_MAX of them;
    // "/" for the root), the errno or the uid or mode it concerns.
    PathStop stop() const { return stop_; }
    const char *at() const { return at_; }
    int error() const { return err_; }
    unsigned value() const { return value_; }

    // With keepText: the path as walked, every link followed and every "." and ".." resolved
    // (the final name's after a walk that ended well, the component's where it stopped).
    const char *text() const { return text_; }

private:
    void standOn(int fd);
    bool standOnRoot(const PathPolicy &policy);
    bool checkDir(const PathPolicy &policy, int fd, const char *name);
    bool addText(const PathPolicy &policy, const char *name, const char *after = "");
    bool fail(PathStop why, const char *name, int err = 0, unsigned value = 0, bool named = true);

    int dir_ = AT_FDCWD;
    // Not zero-filled: each walk sets what it reads (the log is opened on the host's thread).
    char name_[NAME_MAX + 1];
    struct stat st_ = {};
    bool missing_ = false;
    bool keepText_ = false;
    PathStop stop_ = PathStop::None;
    char at_[NAME_MAX + 1];
    int err_ = 0;
    unsigned value_ = 0;
    char text_[PATH_MAX];
};

#endif
