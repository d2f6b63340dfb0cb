// The camera behind the simulated HID layer: the model of camera-model.h, with the simulation's
// extras around it (answers that can be turned off, a report length set by hand, a camera
// that streams its status).
#include "SimState.h"

namespace simcam {

simcam_model modelOf(unsigned short vendor, unsigned short product)
{
    for (int i = 0; i < NEMBREL_CAMERA_MODEL_COUNT; ++i) {
        if (vendor == nembrel_camera_models[i].vendor && product == nembrel_camera_models[i].product) {
            return static_cast<simcam_model>(i + 1);
        }
    }
    return SIMCAM_NONE;
}

namespace {

void queue(Sim &s, const unsigned char *bytes, size_t n)
{
    s.queue.push_back(Report{std::vector<unsigned char>(bytes, bytes + n)});
}

// The model's answers, queued for hid_read; called with the lock held.
int answer(void *context, const unsigned char *bytes, size_t n)
{
    Sim &s = *static_cast<Sim *>(context);
    if (!s.answers) {
        return -1;
    }
    queue(s, bytes, n);
    return 0;
}

// The model as the handle of model m sees it.
camera_model &cameraOf(Sim &s, simcam_model m)
{
    s.camera.model = nembrel_camera_model_at(m);
    s.camera.send = answer;
    s.camera.context = &s;
    return s.camera;
}

} // namespace

// hidraw keeps this many input reports for a reader; the ones that arrive while it is full are lost.
constexpr size_t kQueueLimit = 64;

void stream(Sim &s)
{
    if (s.streamRate == 0 || s.clockNs < s.streamFromNs) {
        return;
    }
    unsigned long long due = (s.clockNs - s.streamFromNs) / 1000000ULL * s.streamRate / 1000ULL;
    for (; s.streamed < due; ++s.streamed) {
        if (!s.unplugged && s.queue.size() < kQueueLimit) {
            unsigned char report[CAMERA_MAX_INPUT_LENGTH];
            queue(s, report, camera_status_report(&cameraOf(s, s.openModel), report, sizeof report));
        }
    }
}

void camera(Sim &s, simcam_model m, const unsigned char *data, size_t length)
{
    if (length >= 2) { // the report ID alone carries no command
        camera_command(&cameraOf(s, m), data[1]);
    }
}

} // namespace simcam
