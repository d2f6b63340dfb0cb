// What the stand-in Gestalt answers, and the selectors it was asked for, in order.
#ifndef NEMBREL_TESTS_GESTALT_STAND_IN_CONTROL_H
#define NEMBREL_TESTS_GESTALT_STAND_IN_CONTROL_H

#include <CoreServices/CoreServices.h>

#include <vector>

struct GestaltAnswer {
    OSType selector;
    OSErr result;   // noErr, or the error Gestalt returns for this selector
    SInt32 value;   // written to *response, also with an error when writesOnError
    bool writesOnError;
};

// Every later Gestalt call answers from these; an unknown selector gives an error and writes nothing.
void gestaltStandInSet(const std::vector<GestaltAnswer> &answers);
const std::vector<OSType> &gestaltStandInCalls();

#endif
