// --simulate: runs the tool again with the simulated camera in place of the HID layer.
#pragma once

// The models the simulated camera has: panasonic and somia.
bool isSimulatedModel(const char *model);

// Returns only on failure (with an exit code, after saying why): on success the process has
// been replaced by a new run of the tool with the simulated camera preloaded and SIMCAM=model.
// When this run is that new run, checks that the simulated camera really is the HID layer of
// this process and returns 0, or refuses.
int simulate(const char *model, char **argv);

// The model this run simulates (proven by simulate()), or null when it talks to the real HID
// layer.
const char *simulatedModel();
