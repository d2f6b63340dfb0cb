// The path walk on a small tree of folders and links, under the log's policy and the tool's.
// The log's and the tool's own tables hold most of the rule; these rows hold what they do not
// reach: the tool's links where there is no O_PATH (read by name), the path as walked after a
// link and "..", a path that ends on a folder, and the descriptor the walk hands back.
#include "PathWalk.h"
#include "Platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// A readlinkat of the test's own in front of the C library's, for the walk's calls: while
// gSwapBeforeRead names a link, the first read puts that link over "hop" just before the real
// read, as another process could between the walk's look at a link and the read of its text.
// While gReadFault is set, the read fails (EIO), reads nothing, or fills the whole buffer, as a
// failing disk, a filesystem's empty link, or a text too long for it would.
namespace {
const char *gSwapBeforeRead = nullptr;
enum class ReadFault { None, Fails, Empty, FillsBuffer };
ReadFault gReadFault = ReadFault::None;
} // namespace

extern "C" ssize_t readlinkat(int dirfd, const char *path, char *buf, size_t size)
{
    using Real = ssize_t (*)(int, const char *, char *, size_t);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "readlinkat"));
    if (gSwapBeforeRead != nullptr) {
        rename(gSwapBeforeRead, "hop");
        gSwapBeforeRead = nullptr;
    }
    switch (gReadFault) {
    case ReadFault::None:
        break;
    case ReadFault::Fails:
        errno = EIO;
        return -1;
    case ReadFault::Empty:
        return 0;
    case ReadFault::FillsBuffer:
        memset(buf, 'x', size);
        return static_cast<ssize_t>(size);
    }
    return real(dirfd, path, buf, size);
}

namespace {

enum class Policy { Log, Tool, NoLinks };

PathPolicy policyOf(Policy p)
{
    PathPolicy policy;
    if (p == Policy::Log) { // as camera/LogFileOpen.cpp asks it
        policy.followLinks = NEMBREL_HAVE_O_PATH;
        policy.linksOneName = true;
        policy.finalOneName = true;
        policy.mayBeMissing = true;
    } else if (p == Policy::NoLinks) { // the log's where links cannot be inspected before use
        policy.followLinks = false;
        policy.finalOneName = true;
        policy.mayBeMissing = true;
    } else { // as tools/LibraryFile.cpp asks it
        policy.linksByName = true;
        policy.ownersTrusted = true;
        policy.closedToOthers = true;
        policy.keepText = true;
    }
    return policy;
}

const char *stopName(PathStop s)
{
    switch (s) {
    case PathStop::None:
        return "None";
    case PathStop::System:
        return "System";
    case PathStop::TooLong:
        return "TooLong";
    case PathStop::LinkOfOthers:
        return "LinkOfOthers";
    case PathStop::LinkNotFollowed:
        return "LinkNotFollowed";
    case PathStop::LinkHardLinked:
        return "LinkHardLinked";
    case PathStop::TooManyLinks:
        return "TooManyLinks";
    case PathStop::LinkUnreadable:
        return "LinkUnreadable";
    case PathStop::OwnerOfOthers:
        return "OwnerOfOthers";
    case PathStop::OpenToOthers:
        return "OpenToOthers";
    case PathStop::NotADirectory:
        return "NotADirectory";
    case PathStop::NotRegular:
        return "NotRegular";
    case PathStop::HardLinked:
        return "HardLinked";
    case PathStop::NamesADirectory:
        return "NamesADirectory";
    case PathStop::Changed:
        return "Changed";
    }
    return "?";
}

// How many descriptors the process has open (those below 1024: a test's are).
int openDescriptors()
{
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        n += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    }
    return n;
}

class PathWalkCases : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Under /tmp: the tool's rows need every folder from "/" on closed to others (or sticky).
        std::string dir = "/tmp/nembrel-walk-XXXXXX";
        ASSERT_NE(mkdtemp(&dir[0]), nullptr);
        root_ = dir;
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        ASSERT_EQ(getcwd(cwd_, sizeof cwd_), cwd_);
        ASSERT_EQ(chdir(root_.c_str()), 0);
        ASSERT_EQ(mkdir("sub", 0755), 0);
        ASSERT_EQ(mkdir("sub/deeper", 0755), 0);
        ASSERT_EQ(mkdir("open", 0755), 0);
        ASSERT_EQ(chmod("open", 0777), 0);
        file("f");
        file("sub/f");
        file("open/f");
        ASSERT_EQ(symlink("sub/deeper", "hop"), 0);
        ASSERT_EQ(symlink("open", "toopen"), 0);
        ASSERT_EQ(symlink("sub/deeper/", "hopslash"), 0);
        file("twice");
        ASSERT_EQ(link("twice", "sub/twice"), 0);
        ASSERT_EQ(mkdir("open/in", 0755), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(cwd_), 0);
        std::string cmd = "rm -rf '" + root_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    static void file(const char *name)
    {
        FILE *f = fopen(name, "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }

    std::string root_;
    char cwd_[PATH_MAX] = "";
};

struct Case {
    const char *sentence;
    Policy policy;
    const char *path; // from the tree's top; the tool's rows are made absolute, as it makes them
    PathStop stop;
    const char *at;   // where it stopped ("" when it did not)
    const char *text; // the tool's rows: the path as walked, after the tree's top
};

// clang-format off
const Case kCases[] = {
    {"DotDotAfterALinkIsTheParentOfWhereItLed", Policy::Tool, "hop/../f", PathStop::None, "", "/sub/f"},
    {"ALinkToAFolderOthersMayWriteStopsThere", Policy::Tool, "toopen/f", PathStop::OpenToOthers, "open", "/open"},
    {"ALinkWhoseTextEndsInASlashNamesAFolder", Policy::Tool, "hopslash", PathStop::NamesADirectory, "deeper", "/sub/deeper/"},
    {"AFileWithASlashAfterItNamesAFolder", Policy::Tool, "f/", PathStop::NamesADirectory, "f", "/f/"},
    {"APathThatEndsInDotNamesAFolder", Policy::Tool, "sub/.", PathStop::NamesADirectory, ".", "/sub/."},
    {"APathThatEndsInDotDotNamesAFolder", Policy::Tool, "sub/deeper/..", PathStop::NamesADirectory, "..", "/sub/deeper/.."},
    {"APathThatEndsInDotDotIsNoLog", Policy::Log, "sub/deeper/..", PathStop::NamesADirectory, "..", ""},
    {"AFileWithASlashAfterItIsNoLog", Policy::Log, "sub/f/", PathStop::NamesADirectory, "f", ""},
    {"AMissingNameIsLeftToTheCaller", Policy::Log, "sub/new.log", PathStop::None, "", ""},
    {"AMissingNameWithASlashAfterItIsNotLeftToTheCaller", Policy::Log, "sub/new/", PathStop::System, "new", ""},
    {"ALinkWhereNoneMayBeFollowedStopsThere", Policy::NoLinks, "hop/f", PathStop::LinkNotFollowed, "hop", ""},
};
// clang-format on

TEST_F(PathWalkCases, StopsWhereTheTableSays)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.sentence);
        std::string path = c.policy == Policy::Tool ? root_ + "/" + c.path : c.path;
        const int open = openDescriptors();
        PathWalk walk;
        EXPECT_EQ(walk.walk(path.c_str(), policyOf(c.policy)), c.stop == PathStop::None);
        EXPECT_STREQ(stopName(walk.stop()), stopName(c.stop));
        EXPECT_STREQ(walk.at(), c.at);
        if (c.stop != PathStop::System) {
            EXPECT_EQ(walk.error(), 0) << "an errno for a stop that is no system call's";
        }
        if (c.policy == Policy::Tool) {
            EXPECT_EQ(std::string(walk.text()), root_ + c.text);
        }
        // Beside the folder handed back after a walk that ended well, nothing is left open.
        EXPECT_EQ(openDescriptors(), open + (walk.dirFd() >= 0 ? 1 : 0));
    }
}

// Relative walks from a working directory inside the tree: the path as walked starts with "."
// and grows above its start; "..", the final file and the reason are checked as on an absolute
// walk.
struct RelativeCase {
    const char *sentence;
    const char *cwd; // from the tree's top
    Policy policy;
    const char *path;
    PathStop stop;
    const char *at;
    const char *text; // the tool's rows: the path as walked
    unsigned value;   // the stop's uid or mode, where it names one
};

// clang-format off
const RelativeCase kRelative[] = {
    {"AFileHereIsDotSlashIt", "sub", Policy::Tool, "f", PathStop::None, "", "./f", 0},
    {"DotDotAboveTheStartGrowsTheText", "sub/deeper", Policy::Tool, "../../f", PathStop::None, "", "./../../f", 0},
    {"DotDotBackToTheStartIsTheStart", "sub", Policy::Tool, "deeper/../f", PathStop::None, "", "./f", 0},
    {"DotDotOutOfAnOpenFolderIsCheckedAsItGoes", "open/in", Policy::Tool, "../f", PathStop::OpenToOthers, "..", "./..", 0777},
    {"AHardLinkedFileIsNoLog", ".", Policy::Log, "twice", PathStop::HardLinked, "twice", "", 0},
    {"AHardLinkedFileAfterDotDotIsNoLog", "sub/deeper", Policy::Log, "../twice", PathStop::HardLinked, "twice", "", 0},
    {"AFileOfOneNameAfterDotDotIsALog", "sub/deeper", Policy::Log, "../../f", PathStop::None, "", "", 0},
    {"AnEmptyPathNamesNothing", "sub", Policy::Tool, "", PathStop::System, "", ".", 0},
};
// clang-format on

TEST_F(PathWalkCases, RelativeWalksStopWhereTheTableSays)
{
    for (const RelativeCase &c : kRelative) {
        SCOPED_TRACE(c.sentence);
        ASSERT_EQ(chdir((root_ + "/" + c.cwd).c_str()), 0);
        const int open = openDescriptors();
        PathWalk walk;
        EXPECT_EQ(walk.walk(c.path, policyOf(c.policy)), c.stop == PathStop::None);
        EXPECT_STREQ(stopName(walk.stop()), stopName(c.stop));
        EXPECT_STREQ(walk.at(), c.at);
        EXPECT_EQ(walk.value(), c.value);
        if (c.stop != PathStop::System) {
            EXPECT_EQ(walk.error(), 0) << "an errno for a stop that is no system call's";
        }
        if (c.policy == Policy::Tool) {
            EXPECT_STREQ(walk.text(), c.text);
        }
        EXPECT_EQ(openDescriptors(), open + (walk.dirFd() >= 0 ? 1 : 0));
    }
}

// The owner of the folder ".." leads to is checked: a folder of another user above the working
// directory stops the tool's walk there, with that user's uid.
TEST_F(PathWalkCases, DotDotIntoAnotherUsersFolderStopsWithTheirUid)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give a folder to another user";
    }
    ASSERT_EQ(mkdir("theirs", 0755), 0);
    ASSERT_EQ(mkdir("theirs/in", 0755), 0);
    ASSERT_EQ(chown("theirs", 65534, 65534), 0);
    ASSERT_EQ(chdir("theirs/in"), 0);
    PathWalk walk;
    EXPECT_FALSE(walk.walk("../../f", policyOf(Policy::Tool)));
    EXPECT_STREQ(stopName(walk.stop()), "OwnerOfOthers");
    EXPECT_STREQ(walk.at(), "..");
    EXPECT_EQ(walk.value(), 65534u);
    EXPECT_EQ(walk.error(), 0);
    EXPECT_STREQ(walk.text(), "./..");
    // The log's walk does not ask who owns the folders on the way.
    EXPECT_TRUE(walk.walk("../../f", policyOf(Policy::Log)));
}

// The text followed is that of the link that was looked at, read through its handle: a link put
// in its place between the look and the read leads nowhere.
TEST_F(PathWalkCases, ALinkSwappedAfterItsLookIsNotTheOneFollowed)
{
    if (!NEMBREL_HAVE_O_PATH) {
        GTEST_SKIP() << "without O_PATH the log follows no link";
    }
    ASSERT_EQ(symlink("open", "swapped"), 0);
    PathWalk walk;
    gSwapBeforeRead = "swapped";
    ASSERT_TRUE(walk.walk("hop/../f", policyOf(Policy::Log)));
    EXPECT_EQ(gSwapBeforeRead, nullptr) << "no link was read";
    struct stat held;
    ASSERT_EQ(fstat(walk.dirFd(), &held), 0);
    struct stat sub;
    ASSERT_EQ(stat("sub", &sub), 0);
    EXPECT_EQ(held.st_ino, sub.st_ino) << "the walk followed the link put in place of the one it looked at";
}

// A link whose text cannot be had stops the walk there, with the reason: the system's error, or
// the one that stands for an empty text or for one that fills the whole buffer (it may go on).
TEST_F(PathWalkCases, ALinkWhoseTextCannotBeReadStopsThere)
{
    const struct {
        ReadFault fault;
        int error;
    } rows[] = {{ReadFault::Fails, EIO}, {ReadFault::Empty, ENOENT}, {ReadFault::FillsBuffer, ENAMETOOLONG}};
    for (const auto &r : rows) {
        SCOPED_TRACE(strerror(r.error));
        PathWalk walk;
        gReadFault = r.fault;
        const bool walked = walk.walk((root_ + "/hop/f").c_str(), policyOf(Policy::Tool));
        gReadFault = ReadFault::None;
        EXPECT_FALSE(walked);
        EXPECT_STREQ(stopName(walk.stop()), "LinkUnreadable");
        EXPECT_STREQ(walk.at(), "hop");
        EXPECT_EQ(walk.error(), r.error);
        EXPECT_EQ(std::string(walk.text()), root_ + "/hop");
    }
}

// A link whose text, with the rest of the path put behind it, would not fit a path stops the walk
// there as too long, never walked on shortened; the same link with less behind it is followed.
TEST_F(PathWalkCases, ALinkWhoseTextWithTheRestDoesNotFitIsTooLong)
{
    std::string text;
    while (text.size() < PATH_MAX - 200) {
        text += "./";
    }
    ASSERT_EQ(symlink((text + "sub").c_str(), "long"), 0);
    PathWalk walk;
    EXPECT_TRUE(walk.walk((root_ + "/long/f").c_str(), policyOf(Policy::Tool)));
    EXPECT_EQ(std::string(walk.text()), root_ + "/sub/f");
    EXPECT_FALSE(walk.walk((root_ + "/long/" + std::string(100, 'd') + "/" + std::string(100, 'e') + "/f").c_str(),
                           policyOf(Policy::Tool)));
    EXPECT_STREQ(stopName(walk.stop()), "TooLong");
    EXPECT_STREQ(walk.at(), "long");
}

// The path as walked grows past the start of a relative walk by "/.." for each step up: a link
// that climbs far, followed twice, makes it longer than a path may be, though each text put in
// fits. The walk stops there as too long, with the text kept whole up to where it stopped.
TEST_F(PathWalkCases, ATextThatGrowsPastAPathsLengthIsTooLong)
{
    std::string up;
    while (up.size() < 3300) {
        up += "../";
    }
    ASSERT_EQ(symlink(up.c_str(), "up"), 0);
    const std::string back = root_.substr(1); // from "/" down to the tree again
    // Bytes right behind the walk's own, to show a text written past its buffer.
    struct Guarded {
        PathWalk walk;
        unsigned char behind[64];
    };
    auto guarded = std::make_unique<Guarded>();
    memset(guarded->behind, 0x5A, sizeof guarded->behind);
    PathWalk &walk = guarded->walk;
    EXPECT_TRUE(walk.walk(("up/" + back + "/f").c_str(), policyOf(Policy::Tool)));
    EXPECT_EQ(std::string(walk.text()).size(), 1 + up.size() + root_.size() + 2);
    EXPECT_FALSE(walk.walk(("up/" + back + "/up/" + back + "/f").c_str(), policyOf(Policy::Tool)));
    EXPECT_STREQ(stopName(walk.stop()), "TooLong");
    EXPECT_STREQ(walk.at(), "..");
    const std::string text = walk.text();
    EXPECT_LT(text.size(), static_cast<size_t>(PATH_MAX));
    EXPECT_GT(text.size(), static_cast<size_t>(PATH_MAX) - 4);
    EXPECT_EQ(text.substr(text.size() - 3), "/..");
    for (unsigned char b : guarded->behind) {
        ASSERT_EQ(b, 0x5A) << "the text was written past its buffer";
    }
}

// A ".." or a "/" that cannot be opened (no descriptor left to the process) stops the walk there
// with the system's reason.
TEST_F(PathWalkCases, ADotDotThatCannotBeOpenedStopsWithTheSystemsReason)
{
    ASSERT_EQ(chdir("sub"), 0);
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    const int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    struct rlimit none = old;
    none.rlim_cur = static_cast<rlim_t>(lowestFree); // every descriptor below it is taken
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    PathWalk walk;
    const bool walked = walk.walk("../f", policyOf(Policy::Log));
    PathWalk fromRoot;
    const bool walkedFromRoot = fromRoot.walk((root_ + "/f").c_str(), policyOf(Policy::Tool));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_FALSE(walked);
    EXPECT_STREQ(stopName(walk.stop()), "System");
    EXPECT_STREQ(walk.at(), "..");
    EXPECT_EQ(walk.error(), EMFILE);
    // Nor can "/" be opened, where an absolute walk starts.
    EXPECT_FALSE(walkedFromRoot);
    EXPECT_STREQ(stopName(fromRoot.stop()), "System");
    EXPECT_STREQ(fromRoot.at(), "/");
    EXPECT_EQ(fromRoot.error(), EMFILE);
}

// A host started with its standard input closed: a folder's descriptor may then be 0, and is one
// like any other.
TEST_F(PathWalkCases, ADescriptorOfZeroIsAFolderLikeAnyOther)
{
    ASSERT_EQ(chdir("sub/deeper"), 0);
    const int input = dup(0);
    ASSERT_GE(input, 0);
    close(0);
    PathWalk walk;
    const bool walked = walk.walk("../../f", policyOf(Policy::Log));
    ASSERT_EQ(dup2(input, 0), 0);
    close(input);
    EXPECT_TRUE(walked) << stopName(walk.stop()) << " at " << walk.at();
}

// "/" names no file: the walk stops at the root, named "/", whatever the same walk met before.
TEST_F(PathWalkCases, TheRootNamesNoFileWhateverTheWalkBeforeIt)
{
    PathWalk walk;
    ASSERT_TRUE(walk.walk("sub/deeper/nothing", policyOf(Policy::Log)));
    EXPECT_TRUE(walk.missing());
    for (const char *path : {"/", "//"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(walk.walk(path, policyOf(Policy::Log)));
        EXPECT_STREQ(stopName(walk.stop()), "NotRegular");
        EXPECT_STREQ(walk.at(), "/");
    }
}

// What the walk hands back is the folder it walked, not its name: a tree swapped in under the
// same names afterwards is not what the caller opens.
TEST_F(PathWalkCases, TheFolderHandedBackIsTheOneWalkedNotItsName)
{
    PathWalk walk;
    ASSERT_TRUE(walk.walk("sub/deeper/../f", policyOf(Policy::Log)));
    EXPECT_FALSE(walk.missing());
    ASSERT_EQ(rename("sub", "moved"), 0);
    ASSERT_EQ(mkdir("sub", 0755), 0);
    file("sub/f");
    int fd = openat(walk.dirFd(), walk.name(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_ino, walk.stat().st_ino);
    struct stat moved;
    ASSERT_EQ(stat("moved/f", &moved), 0);
    EXPECT_EQ(st.st_ino, moved.st_ino);
}

} // namespace
