#include "SimState.h"

#include "LogFileOpen.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace simcam {

namespace {

// The record is often asked for in a shared folder (a test's work directory, /tmp): it is
// opened by the camera library's rule for its log, so that a link, a FIFO or a second name that
// someone else put there is not written (or waited on). Without a record the run goes on, and
// says why.
void openRecord(Sim &s, const char *path)
{
    char problem[kLogProblemSize];
    int fd = openLogFile(path, LogOpen::CreateOrAppend, problem, sizeof problem);
    if (fd >= 0) {
        s.record = fdopen(fd, "a");
        if (s.record == nullptr) {
            snprintf(problem, sizeof problem, "%s", strerror(errno));
            close(fd);
        }
    }
    if (s.record == nullptr) {
        // The reason names a file: shown without the bytes that would steer a terminal.
        for (char *p = problem; *p != '\0'; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c == 0x7F) {
                *p = '?';
            }
        }
        fprintf(stderr, "simulated camera: SIMCAM_RECORD: nothing is recorded (%s)\n", problem);
    }
}

} // namespace

// The environment's set-up, for processes that cannot call the control functions (a JVM).
void configureFromEnvironment(Sim &s)
{
    if (s.configured) {
        return;
    }
    s.configured = true;
    const char *real = getenv("SIMCAM_REAL_SLEEP");
    s.realSleep = real != nullptr && strcmp(real, "1") == 0;
    const char *rec = getenv("SIMCAM_RECORD");
    if (rec != nullptr && *rec != '\0') {
        openRecord(s, rec);
    }
    const char *which = getenv("SIMCAM");
    std::string w = which != nullptr ? which : nembrel_camera_models[0].name;
    int model = nembrel_camera_model_named(w.c_str());
    if (model == 0 && w != "both" && w != "none" && w != "other") {
        // A typo would otherwise simulate no camera without a word.
        std::string valid;
        for (const nembrel_camera_model &m : nembrel_camera_models) {
            valid += m.name;
            valid += ", ";
        }
        fprintf(stderr,
                "simulated camera: unknown SIMCAM value '%s'; valid values: %s"
                "both, none, other (simulating no camera)\n",
                w.c_str(), valid.c_str());
    }
    addDevice(s, 0x046D, 0xC52B, 1, L"Logitech", nullptr); // a keyboard receiver passed over
    for (int m = 1; m <= NEMBREL_CAMERA_MODEL_COUNT; ++m) {
        if (m == model || w == "both") {
            addCamera(s, static_cast<simcam_model>(m), kCameraUsagePage);
        }
    }
    if (w == "none") {
        s.entries.clear();
    }
}

} // namespace simcam
