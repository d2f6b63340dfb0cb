#include "ToolPaths.h"

#include "NembrelToolConfig.h"

const ToolPaths kToolPaths = {NEMBREL_TOOL_CAMERA_LIBRARY, NEMBREL_TOOL_VERSION_LIBRARY, NEMBREL_TOOL_SIMULATOR_LIBRARY,
                              NEMBREL_TOOL_HID_LIBRARY,    NEMBREL_TOOL_UDEV_RULE,       NEMBREL_TOOL_JAR,
                              NEMBREL_TOOL_TEST_SEAMS != 0};
