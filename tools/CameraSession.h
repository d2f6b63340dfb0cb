// The camera commands of the tool: the host's whole session, and single commands. Only these
// load the camera library (and so open its log).
#pragma once

// The commands that drive the camera, null-terminated: session, status, light, zoom, freeze,
// unfreeze, save, resume, release.
extern const char *const kCameraCommands[];

// A camera command from kCameraCommands, with the discovery, selection and bring-up it needs
// first. `session` is the host's whole session: discover, select, open, status, light and zoom
// toggles, freeze, unfreeze, save, resume, release. Prints each step's result and what it
// means, and where the log is; returns an exit code.
int runCommand(const char *name);

// Writes the names of the status bits set in s into out ("power, extended, light"), or "none".
void describeStatus(int s, char *out, unsigned long n);
