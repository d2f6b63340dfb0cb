// The camera commands of the tool: the host's whole session, and single commands. Only these
// load the camera library (and so open its log). Each prints every step's result and what it
// means, and where the log is, and returns an exit code; the argument is unused.
#pragma once

// The host's whole session: discover, select, open, status, light and zoom toggles, freeze,
// unfreeze, save, resume, release.
int cameraSession(const char *);

// One command, after discovery, selection, power-on and a read of the queued status reports.
int cameraStatus(const char *);
int cameraLight(const char *);
int cameraZoom(const char *);
int cameraFreeze(const char *);
int cameraUnfreeze(const char *);
int cameraSave(const char *);
int cameraResume(const char *);

// Discovery, selection and release: the camera powered off and released.
int cameraRelease(const char *);

// Writes the names of the status bits set in s into out ("power, extended, light"), or "none".
void describeStatus(int s, char *out, unsigned long n);
