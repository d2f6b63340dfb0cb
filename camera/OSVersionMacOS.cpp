#include "OSVersion.h"

#include <CoreServices/CoreServices.h>

// Three Gestalt selectors, asked in this order. A selector that fails leaves its number at 0,
// whatever Gestalt may have put in the answer.
void osVersion(int *major, int *minor, int *patch)
{
    const OSType selectors[3] = {gestaltSystemVersionMajor, gestaltSystemVersionMinor,
                                 gestaltSystemVersionBugFix};
    int *numbers[3] = {major, minor, patch};
    for (int i = 0; i < 3; ++i) {
        SInt32 answer = 0;
        *numbers[i] = Gestalt(selectors[i], &answer) == noErr ? static_cast<int>(answer) : 0;
    }
}
