#include "Sleep.h"

#include <cstdint>
#include <ctime>

int msleep(unsigned long ms)
{
    timespec ts;
    int32_t seconds = static_cast<int32_t>(ms / 1000);
    ts.tv_sec = seconds;
    ts.tv_nsec = static_cast<long>((ms - static_cast<unsigned long>(seconds) * 1000UL) * 1000000UL);
    // One sleep: a signal that cuts it short ends the pause.
    nanosleep(&ts, nullptr);
    return 1;
}
