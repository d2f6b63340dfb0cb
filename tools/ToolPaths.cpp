#include "ToolPaths.h"

#include <cstdlib>

#include "NembrelToolConfig.h"

const ToolPaths kToolPaths = {NEMBREL_TOOL_CAMERA_LIBRARY, NEMBREL_TOOL_VERSION_LIBRARY, NEMBREL_TOOL_SIMULATOR_LIBRARY,
                              NEMBREL_TOOL_HID_LIBRARY,    NEMBREL_TOOL_UDEV_RULE,       NEMBREL_TOOL_JAR};

// One definition for both variants (a coverage map merges the two by name and line); the
// installed tool holds neither the seams' names nor their lookup.
const char *toolSeam([[maybe_unused]] ToolSeam seam)
{
#if NEMBREL_TOOL_TEST_SEAMS
    return std::getenv(seam == ToolSeam::kDoctorRoot ? "NEMBREL_DOCTOR_ROOT" : "NEMBREL_DOCTOR_USER");
#else
    return nullptr;
#endif
}
