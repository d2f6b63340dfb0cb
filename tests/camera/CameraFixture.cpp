#include "CameraFixture.h"

#include "NembrelHidapi.h"

#include <fstream>
#include <sstream>
#include <regex>

#include <climits>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

Bytes report(unsigned char cmd, size_t length)
{
    Bytes b(length, 0);
    b[1] = cmd;
    return b;
}

std::vector<simcam_model> everyModel()
{
    std::vector<simcam_model> out;
    for (int i = 1; i <= NEMBREL_CAMERA_MODEL_COUNT; ++i) {
        out.push_back(static_cast<simcam_model>(i));
    }
    return out;
}

const nembrel_camera_model &recordOf(simcam_model model)
{
    return *nembrel_camera_model_at(model);
}

std::string modelName(const ::testing::TestParamInfo<simcam_model> &p)
{
    return recordOf(p.param).name;
}

std::vector<Bytes> writes()
{
    std::vector<Bytes> out;
    for (size_t i = 0; i < simcam_write_count(); ++i) {
        size_t n = 0;
        const unsigned char *p = simcam_write_at(i, &n);
        out.emplace_back(p, p + n);
    }
    return out;
}

std::vector<unsigned long> pausesMs()
{
    std::vector<unsigned long> out;
    for (size_t i = 0; i < simcam_pause_count(); ++i) {
        out.push_back(simcam_pause_ms_at(i));
    }
    return out;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::vector<std::string> rawLogLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::string content = readFile(path);
    size_t start = 0;
    while (start < content.size()) {
        size_t nl = content.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(content.substr(start));
            break;
        }
        lines.push_back(content.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

std::vector<std::string> logTexts(const std::string &path)
{
    // ctime's text: "Fri Dec 11 15:47:30 2026", then the tab.
    static const std::regex stamp(R"(^[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] \d\d:\d\d:\d\d \d{4}\t)");
    std::vector<std::string> texts;
    for (const std::string &line : rawLogLines(path)) {
        std::smatch m;
        if (std::regex_search(line, m, stamp)) {
            texts.push_back(line.substr(m.length()));
        } else {
            texts.push_back(line);
        }
    }
    return texts;
}

namespace {

// Whether every folder on the way to path may be searched by any user: the log's rows that run
// as an ordinary user walk it.
bool searchableByAll(const std::string &path)
{
    for (size_t end = path.size(); end != std::string::npos && end > 0; end = path.rfind('/', end - 1)) {
        struct stat st;
        if (stat(path.substr(0, end).c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
            return false;
        }
    }
    return true;
}

// The folder for the tests' own folders: TMPDIR when it names one that any user can reach (ctest
// gives the build tree's), else /tmp (a clone under /root, say: TearDown still removes them).
std::string tempRoot()
{
    const char *t = getenv("TMPDIR");
    return t != nullptr && t[0] == '/' && searchableByAll(t) ? t : "/tmp";
}

int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

} // namespace

void freshLibrary()
{
    // Whatever an earlier test in this process left behind goes back to the simulation, and the
    // controller is put back as the library's loading made it: its constructor opens a fresh log
    // in the working directory, as if the library had just been loaded there.
    simcam_close_throws(0);
    hid_close(gHIDWrapper.hidDevice);
    hid_free_enumeration(gHIDWrapper.devList);
    simcam_reset();
    LogFileUI::close(const_cast<char *>(""));
    gHIDWrapper = CHIDWrapperJ();
}

void CameraTest::SetUp()
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    std::string tmpl = tempRoot() + "/nembrel-test-XXXXXX";
    ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chdir(dir_.c_str()), 0);

    freshLibrary();
    mark(); // the banner is checked where it matters, not before every test's own lines
}

void CameraTest::TearDown()
{
    LogFileUI::close(const_cast<char *>(""));
    if (!oldCwd_.empty()) {
        EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    }
    // Depth first, links removed and never followed.
    if (!dir_.empty()) {
        EXPECT_EQ(nftw(dir_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS), 0) << dir_;
    }
}

std::vector<std::string> CameraTest::newTexts()
{
    std::vector<std::string> all = logTexts();
    std::vector<std::string> out(all.begin() + static_cast<long>(std::min(mark_, all.size())), all.end());
    mark_ = all.size();
    return out;
}

void CameraTest::mark() { mark_ = logTexts().size(); }

void CameraTest::discover(simcam_model model)
{
    simcam_add_camera(model, 0xFF00);
    ASSERT_EQ(gHIDWrapper.init(), 1 + nembrel_camera_model_at(model)->order_offset);
}

void CameraTest::connect(simcam_model model)
{
    discover(model);
    ASSERT_EQ(gHIDWrapper.selHIDDevice(), 1);
    simcam_clear_records();
    mark();
}

void CameraTest::queueStatus(unsigned char s, size_t length)
{
    Bytes b(length, 0);
    if (length > 0) {
        b[0] = s;
    }
    simcam_queue_report(b.data(), b.size());
}
