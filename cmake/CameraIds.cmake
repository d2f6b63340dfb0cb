# The two cameras the library drives, by USB vendor and product id: the one list of them. The
# C/C++ header, the udev rule and the package's postinst are generated from it; code includes the
# header (CameraIds.h), nothing spells an id again. Four lowercase hex digits each, the way the
# kernel's sysfs shows them and udev compares them.
set(NEMBREL_PANASONIC_VENDOR 04da)
set(NEMBREL_PANASONIC_PRODUCT 091a)
set(NEMBREL_SOMIA_VENDOR 301c)
set(NEMBREL_SOMIA_PRODUCT da11)

foreach(id NEMBREL_PANASONIC_VENDOR NEMBREL_PANASONIC_PRODUCT NEMBREL_SOMIA_VENDOR NEMBREL_SOMIA_PRODUCT)
  if(NOT ${id} MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
    message(FATAL_ERROR "cmake/CameraIds.cmake: ${id} must be four lowercase hex digits, is '${${id}}'")
  endif()
endforeach()
# "vendor:product", as lsusb shows them, for the tests that check the generated files.
set(NEMBREL_CAMERA_USB_IDS
  ${NEMBREL_PANASONIC_VENDOR}:${NEMBREL_PANASONIC_PRODUCT}
  ${NEMBREL_SOMIA_VENDOR}:${NEMBREL_SOMIA_PRODUCT})

set(NEMBREL_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/CameraIds.h.in ${NEMBREL_GENERATED_DIR}/CameraIds.h @ONLY)
set(NEMBREL_UDEV_RULE_FILE ${PROJECT_BINARY_DIR}/packaging/udev/70-nembrel-camera.rules)
configure_file(${PROJECT_SOURCE_DIR}/packaging/udev/70-nembrel-camera.rules.in ${NEMBREL_UDEV_RULE_FILE} @ONLY)
set(NEMBREL_POSTINST_FILE ${PROJECT_BINARY_DIR}/packaging/debian/nembrel-camera/postinst)
# An executable template gives an executable script (configure_file keeps the mode).
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/nembrel-camera/postinst.in ${NEMBREL_POSTINST_FILE} @ONLY)

# Whatever names a camera's ids, in C or C++, links this for CameraIds.h.
add_library(nembrel_camera_ids INTERFACE)
target_include_directories(nembrel_camera_ids INTERFACE ${NEMBREL_GENERATED_DIR})
