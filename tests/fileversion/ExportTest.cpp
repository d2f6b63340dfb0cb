// The JNI export through our fake JNIEnv: the path's encoding, the text and the mended faults.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FakeJniEnv.h"
#include "FixtureCases.h"

#include <cstring>
#include "Pellimor.h"
#include "PellimorInternal.h"

namespace {

const std::string kFixtures = PELLIMOR_FIXTURES_DIR;

std::string call(FakeJniEnv &fake, jstring path, jint second = 0)
{
    jstring result =
        Java_rizever_1client_1imaging_cam_RadidOdiDLLDlg_GetFileVersionInfoDLL(fake.env(), nullptr, path, second);
    EXPECT_NE(result, nullptr);
    EXPECT_EQ(fake.charsOut_, 0) << "every GetStringChars needs its ReleaseStringChars";
    return result == nullptr ? std::string("<null>") : FakeJniEnv::text(result);
}

// The text, and for "0.0.0.0" the reason the library gives a C caller afterwards (none when the
// file's version is 0.0.0.0 itself).
std::string callWithReason(FakeJniEnv &fake, jstring path)
{
    std::string text = call(fake, path);
    const int code = getVersionProblemCode();
    if (text == "0.0.0.0" && code != 0) {
        text += std::string(" ") + versionProblemName(code);
    } else if (text != "0.0.0.0") {
        EXPECT_EQ(code, 0) << "a version found, and yet a reason";
    }
    return text;
}

// The whole way, from the Java string to the text: each part written whole, unsigned, in order.
TEST(Export, EveryFixtureGivesItsText)
{
    FakeJniEnv fake;
    for (const FixtureCase &c : loadFixtureCases(kFixtures)) {
        const std::string expected = c.expected + (c.reason == "None" ? "" : " " + c.reason);
        EXPECT_EQ(callWithReason(fake, fake.newString(kFixtures + "/" + c.file)), expected) << c.file << ": " << c.what;
    }
}

// A scratch folder of symbolic links, named by the bytes given.
class ScratchDir {
public:
    ScratchDir()
    {
        char name[] = "/tmp/pellimor-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~ScratchDir()
    {
        for (const std::string &link : links_)
            unlink(link.c_str());
        rmdir(path_.c_str());
    }
    const std::string &path() const { return path_; }
    std::string linkNamed(const std::string &name, const std::string &target)
    {
        const std::string link = path_ + "/" + name;
        EXPECT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
        links_.push_back(link);
        return link;
    }

private:
    std::string path_;
    std::vector<std::string> links_;
};

std::u16string units(const std::string &ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

TEST(Export, PathsAreEncodedAsUtf8OrRefused)
{
    const std::string v1234 = kFixtures + "/v1234.dll";
    const std::string v65535 = kFixtures + "/v65535.dll";
    ScratchDir scratch;
    const std::u16string dir = units(scratch.path() + "/");
    // Each name as the file system holds it (UTF-8) names v1234.dll. Every other reading of the
    // same characters names v65535.dll: Latin-1 narrowing, and what a lax encoder makes of a
    // lone surrogate (dropped, '?', U+FFFD, or encoded on its own as three bytes).
    scratch.linkNamed("caf\xC3\xA9.dll", v1234);
    scratch.linkNamed("caf\xE9.dll", v65535);
    scratch.linkNamed("\xCF\x89.dll", v1234);                 // U+03C9
    scratch.linkNamed("\xE7\x89\x88\xE6\x9C\xAC.dll", v1234); // U+7248 U+672C
    scratch.linkNamed("\xF0\x9F\x98\x80.dll", v1234);         // U+1F600
    for (const char *lax : {"a.dll", "a?.dll", "a\xEF\xBF\xBD.dll", "a\xED\xA0\xBD.dll", "a\xED\xB8\x80.dll"})
        scratch.linkNamed(lax, v65535);

    // The longest path the system takes (PATH_MAX - 1 bytes), of more bytes than characters:
    // the scratch folder, "./" as often as needed, and a link named with 100 times U+00E9.
    std::string longestBytes = scratch.path() + "/";
    std::u16string longest = units(longestBytes);
    std::string nameBytes;
    std::u16string nameUnits(100, u'\u00E9');
    for (int i = 0; i < 100; ++i)
        nameBytes += "\xC3\xA9";
    if ((kPathBufferSize - 1 - longestBytes.size() - nameBytes.size()) % 2 != 0) {
        nameBytes += "a";
        nameUnits += u"a";
    }
    while (longestBytes.size() + nameBytes.size() < kPathBufferSize - 1) {
        longestBytes += "./";
        longest += u"./";
    }
    longestBytes += nameBytes;
    longest += nameUnits;
    ASSERT_EQ(longestBytes.size(), kPathBufferSize - 1);
    scratch.linkNamed(nameBytes, v1234);

    FakeJniEnv fake;
    struct Row {
        jstring path;
        const char *expected;
        const char *what;
    } rows[] = {
        {fake.newString(v1234), "1.2.3.4", "a plain path"},
        {fake.newString(dir + u"caf\u00E9.dll"), "1.2.3.4", "U+00E9 is the two bytes C3 A9, not the byte E9"},
        {fake.newString(dir + u"\u03C9.dll"), "1.2.3.4", "a Greek letter is two bytes"},
        {fake.newString(dir + u"\u7248\u672C.dll"), "1.2.3.4", "CJK characters are three bytes each"},
        {fake.newString(dir + u"\U0001F600.dll"), "1.2.3.4", "a surrogate pair is one character of four bytes"},
        {fake.newString(dir + u"a\xD83D.dll"), "0.0.0.0 PathNotUsable", "a high surrogate without its low half"},
        {fake.newString(dir + u"a\xDE00.dll"), "0.0.0.0 PathNotUsable", "a low surrogate without its high half"},
        {fake.newString(dir + u"a.dll\xD83D"), "0.0.0.0 PathNotUsable", "a high surrogate that ends the path"},
        {fake.newString(longest), "1.2.3.4", "a path of PATH_MAX - 1 bytes is used whole"},
        {fake.newString(longest + u"x"), "0.0.0.0 PathNotUsable", "a path of PATH_MAX bytes is refused, not cut"},
        {fake.newString(v1234 + std::string(1, '\0') + "x"), "0.0.0.0 PathNotUsable",
         "a NUL inside the path would name another file"},
        {fake.newString(std::string()), "0.0.0.0 NoPath", "an empty path"},
        {fake.newString(std::string("/")), "0.0.0.0 NotRegularFile", "a path of one character is looked up"},
        {fake.newString(kFixtures + "/plain.txt"), "0.0.0.0 NotPeFile", "a file without version"},
        {fake.newString(kFixtures + "/missing.dll"), "0.0.0.0 Missing", "a file that is not there"},
        {nullptr, "0.0.0.0 NoPath", "a null path"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(callWithReason(fake, row.path), row.expected);
    }
}

// The encoding at the edges of each length, where a file name would rarely show a slip.
TEST(Export, UnitsAtTheEdgesOfEachUtf8LengthAndBrokenPairs)
{
    struct Row {
        std::u16string units;
        const char *bytes; // nullptr: refused
    } rows[] = {
        {u"\u007F\u0080", "\x7F\xC2\x80"},
        {u"\u07FF\u0800", "\xDF\xBF\xE0\xA0\x80"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {u"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {u"\xD800\x0061", nullptr},
        {u"\xDBFF\xDBFF\xDC00", nullptr},
        {u"", nullptr},
    };
    for (const Row &row : rows) {
        char out[kPathBufferSize];
        const std::vector<jchar> units(row.units.begin(), row.units.end());
        // An empty string's characters are a pointer all the same, as the JVM hands them over.
        const jchar none = 'x';
        const jchar *chars = units.empty() ? &none : units.data();
        const bool converted = javaPathToNative(chars, static_cast<jsize>(units.size()), out);
        EXPECT_EQ(converted, row.bytes != nullptr) << row.units.size() << " units";
        EXPECT_STREQ(out, row.bytes != nullptr ? row.bytes : "");
    }
    // Refused after characters already converted: nothing of them is left in out.
    const std::vector<std::vector<jchar>> late = {{u'a', u'b', 0, u'c'}, {u'a', 0xDC00}, {u'a', 0xD800, u'b'}};
    for (const std::vector<jchar> &units : late) {
        char out[kPathBufferSize];
        memset(out, 'x', sizeof out);
        EXPECT_FALSE(javaPathToNative(units.data(), static_cast<jsize>(units.size()), out));
        EXPECT_STREQ(out, "") << units.size() << " units";
    }
}

// What lies just past the units the JVM hands over, and past the buffer, is never used: a low
// surrogate behind a path that ends in a high one does not complete it, and a path of exactly
// kPathBufferSize bytes is refused without a byte written past the buffer (checked in every
// build, not only under the sanitizers).
TEST(Export, NothingPastTheUnitsOrTheBufferIsTouched)
{
    const jchar pair[] = {u'a', 0xD83D, 0xDE00};
    char out[kPathBufferSize];
    EXPECT_FALSE(javaPathToNative(pair, 2, out)) << "a low surrogate past the end completed the path";
    EXPECT_STREQ(out, "");

    struct Guarded {
        char out[kPathBufferSize];
        char guard[64];
    } g;
    memset(g.guard, 0x5A, sizeof g.guard);
    for (size_t length : {kPathBufferSize - 1, kPathBufferSize, kPathBufferSize + 1}) {
        const std::vector<jchar> units(length, u'a');
        const bool converted = javaPathToNative(units.data(), static_cast<jsize>(units.size()), g.out);
        EXPECT_EQ(converted, length < kPathBufferSize) << length << " bytes";
        EXPECT_EQ(strlen(g.out), converted ? length : 0u) << length << " bytes";
        for (char c : g.guard) {
            ASSERT_EQ(c, 0x5A) << length << " bytes: written past the buffer";
        }
    }
}

TEST(Export, TheSecondArgumentHasNoEffectAndEveryCallMakesANewString)
{
    FakeJniEnv fake;
    jstring path = fake.newString(kFixtures + "/v65535.dll");
    jstring missing = fake.newString(kFixtures + "/missing.dll");
    int calls = 0;
    for (jint second : {0, 1, -1, 0x7FFFFFFF, static_cast<jint>(-0x7FFFFFFF - 1)}) {
        EXPECT_EQ(call(fake, path, second), "65535.0.65535.7");
        EXPECT_EQ(call(fake, missing, second), "0.0.0.0");
        calls += 2;
    }
    EXPECT_EQ(fake.stringsMade_, calls);
}

TEST(Export, NullCharactersFromTheJvmGiveZeroWithoutReadingOrReleasing)
{
    FakeJniEnv fake;
    jstring path = fake.newString(kFixtures + "/v1234.dll");
    fake.failGetStringChars_ = true;
    EXPECT_EQ(call(fake, path), "0.0.0.0");
    EXPECT_EQ(fake.charsTaken_, 0);
}

TEST(Export, NoEnvironmentGivesNull)
{
    EXPECT_EQ(Java_rizever_1client_1imaging_cam_RadidOdiDLLDlg_GetFileVersionInfoDLL(nullptr, nullptr, nullptr, 0),
              nullptr);
}

// Any one of the five pointers null: no version, nothing written, the reason NoPath.
TEST(Export, TheVersionPartsWithAnyPointerNullGiveNoVersion)
{
    const std::string path = kFixtures + "/v1234.dll";
    for (int missing = 0; missing < 5; ++missing) {
        SCOPED_TRACE("pointer " + std::to_string(missing) + " null");
        unsigned parts[4] = {7, 7, 7, 7};
        unsigned *p[4] = {&parts[0], &parts[1], &parts[2], &parts[3]};
        if (missing > 0) {
            p[missing - 1] = nullptr;
        }
        VersionProblem why = VersionProblem::Count;
        EXPECT_EQ(GetFileVersionParts(missing == 0 ? nullptr : path.c_str(), p[0], p[1], p[2], p[3], &why), 0);
        EXPECT_STREQ(versionProblemName(why), "NoPath");
        for (unsigned part : parts) {
            EXPECT_EQ(part, 7u);
        }
    }
    unsigned parts[4] = {0, 0, 0, 0};
    EXPECT_EQ(GetFileVersionParts(path.c_str(), &parts[0], &parts[1], &parts[2], &parts[3]), 1);
    EXPECT_EQ(parts[0] * 1000 + parts[1] * 100 + parts[2] * 10 + parts[3], 1234u);
}

// A file without a version, or none at all: no version (0), the parts left as they were, and
// the reason; a C caller tells "0.0.0.0" from no version by the result alone.
TEST(Export, TheVersionPartsOfAFileWithoutAVersionGiveNoVersion)
{
    const struct {
        const char *file;
        const char *why;
    } rows[] = {{"no-version.dll", "NoVersionResource"},
                {"truncated-headers.dll", "BoundExceeded"},
                {"missing.dll", "Missing"}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.file);
        const std::string path = kFixtures + "/" + r.file;
        unsigned parts[4] = {7, 7, 7, 7};
        VersionProblem why = VersionProblem::Count;
        EXPECT_EQ(GetFileVersionParts(path.c_str(), &parts[0], &parts[1], &parts[2], &parts[3], &why), 0);
        EXPECT_STREQ(versionProblemName(why), r.why);
        for (unsigned part : parts) {
            EXPECT_EQ(part, 7u);
        }
    }
}

TEST(Export, CopyAssignmentReturnsItself)
{
    CPellimor a, b;
    EXPECT_EQ(&(a = b), &a);
}

} // namespace
