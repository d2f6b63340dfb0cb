#include "GestaltStandIn.h"

namespace {
std::vector<GestaltAnswer> gAnswers;
std::vector<OSType> gCalls;
// Any error will do: the code under test only tells an error from noErr.
constexpr OSErr kNoSuchSelector = -1;
}

void gestaltStandInSet(const std::vector<GestaltAnswer> &answers)
{
    gAnswers = answers;
    gCalls.clear();
}

const std::vector<OSType> &gestaltStandInCalls()
{
    return gCalls;
}

OSErr Gestalt(OSType selector, SInt32 *response)
{
    gCalls.push_back(selector);
    for (const GestaltAnswer &a : gAnswers) {
        if (a.selector == selector) {
            if (a.result == noErr || a.writesOnError) {
                *response = a.value;
            }
            return a.result;
        }
    }
    return kNoSuchSelector;
}
