#include "ToolPaths.h"

#include <cstdlib>

#include "NembrelToolConfig.h"

const ToolPaths kToolPaths = {NEMBREL_TOOL_CAMERA_LIBRARY, NEMBREL_TOOL_VERSION_LIBRARY, NEMBREL_TOOL_SIMULATOR_LIBRARY,
                              NEMBREL_TOOL_HID_LIBRARY,    NEMBREL_TOOL_UDEV_RULE,       NEMBREL_TOOL_JAR};

#if NEMBREL_TOOL_TEST_SEAMS
const char *toolSeam(ToolSeam seam)
{
    return std::getenv(seam == ToolSeam::kDoctorRoot ? "NEMBREL_DOCTOR_ROOT" : "NEMBREL_DOCTOR_USER");
}
#else
const char *toolSeam(ToolSeam)
{
    return nullptr;
}
#endif
