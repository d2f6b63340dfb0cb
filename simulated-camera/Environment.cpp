#include "SimState.h"

#include <cstdlib>
#include <cstring>

namespace simcam {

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
        s.record = fopen(rec, "a");
    }
    const char *which = getenv("SIMCAM");
    std::string w = which != nullptr ? which : "panasonic";
    static const char *const kSetUps[] = {"panasonic", "somia", "both", "none", "other"};
    bool known = false;
    for (const char *k : kSetUps) {
        known = known || w == k;
    }
    if (!known) {
        // A typo would otherwise simulate no camera without a word.
        fprintf(stderr, "simulated camera: unknown SIMCAM value '%s'; valid values: panasonic, somia, "
                        "both, none, other (simulating no camera)\n", w.c_str());
    }
    addDevice(s, 0x046D, 0xC52B, 1, L"Logitech", nullptr); // a keyboard receiver passed over
    if (w == "panasonic" || w == "both") {
        addCamera(s, SIMCAM_PANASONIC, 0xFF00);
    }
    if (w == "somia" || w == "both") {
        addCamera(s, SIMCAM_SOMIA, 0xFF00);
    }
    if (w == "none") {
        s.entries.clear();
    }
}

} // namespace simcam
