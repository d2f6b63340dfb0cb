#include "SimState.h"

namespace simcam {

Sim &sim()
{
    static Sim *s = new Sim; // never destroyed: hidapi calls may come during exit
    return *s;
}

bool consume(int &count)
{
    if (count == 0) {
        return false;
    }
    if (count > 0) {
        --count;
    }
    return true;
}

void setError(Sim &s, const wchar_t *text)
{
    if (!s.errorOverride) {
        s.errorText = text;
    }
}

int addDevice(Sim &s, unsigned short vendor, unsigned short product, unsigned short usagePage,
              const wchar_t *manufacturer, const char *path)
{
    Entry e{vendor, product, usagePage, manufacturer != nullptr,
            manufacturer != nullptr ? manufacturer : L"", ""};
    if (path != nullptr) {
        e.path = path;
    } else {
        e.path = "/dev/hidraw" + std::to_string(s.entries.size());
    }
    s.entries.push_back(e);
    return static_cast<int>(s.entries.size());
}

int addCamera(Sim &s, simcam_model model, unsigned short usagePage)
{
    const nembrel_camera_model *m = nembrel_camera_model_at(model);
    if (m == nullptr) {
        return 0;
    }
    return addDevice(s, m->vendor, m->product, usagePage, m->manufacturer, nullptr);
}

void tick(Sim &s)
{
    if (s.unplugCountdown > 0 && --s.unplugCountdown == 0) {
        s.unplugged = true;
        s.camera.state = 0;
        s.queue.clear();
    }
}

void recordLine(Sim &s, const std::string &line)
{
    if (s.record != nullptr) {
        fprintf(s.record, "%s\n", line.c_str());
        fflush(s.record);
    }
}

Sim &ready()
{
    Sim &s = sim();
    std::lock_guard<std::mutex> g(s.mu);
    configureFromEnvironment(s);
    return s;
}

} // namespace simcam
