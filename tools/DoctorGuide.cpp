// nembrel-camera-doctor-guide: the tables of doctor's checks and messages, in Markdown, for the
// field engineer's guide. Run by the guide's test; not installed.
#include <cstdio>

#include "Doctor.h"

int main()
{
    printDoctorGuide(stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
