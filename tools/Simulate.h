// --simulate: the simulated camera in the place of the HID layer, for this process.
#pragma once

// Whether the simulated camera has a model of this name (the table of models).
bool isSimulatedModel(const char *model);

// Loads the simulated camera (libsimcamera.so) into the process-wide scope, set up for `model`,
// and checks that the HID functions the camera library will call are now its own. To be called
// before the camera library is loaded. Returns 0, or an exit code after saying why.
int simulate(const char *model);

// The model this run simulates (proven by simulate()), or null when it talks to the real HID
// layer.
const char *simulatedModel();
