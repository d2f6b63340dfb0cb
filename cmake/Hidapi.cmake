# Which hidapi the camera library calls, and under which names (third_party/hidapi/NembrelHidapi.h,
# which a build with the system's hidapi includes too):
#   nembrel_hidapi_headers  hidapi.h and that header, with the names of this build: for what
#                           calls the functions without linking them (the tool, which loads
#                           them) or stands in for them (the simulated camera)
#   nembrel_hidapi          those and the library itself
# By default our own build of the hidraw backend (third_party/hidapi), since the hidapi of Debian
# 12 and of Debian 13 both crash when a device goes away while they list the devices
# (third_party/hidapi/system-hidapi.txt says which fault each release has).
# NEMBREL_HIDAPI_FILE_BUILD and NEMBREL_HIDAPI_FILE_INSTALLED name the library the tool loads for
# `list`: absolute paths for ours, the soname for the system's.
if(APPLE OR NEMBREL_HIDAPI_LIBUSB)
  # Ours is the hidraw backend only.
  set(NEMBREL_SYSTEM_HIDAPI ON CACHE BOOL "" FORCE)
endif()
option(NEMBREL_SYSTEM_HIDAPI "Link the system's hidapi instead of our own build of its hidraw backend (only where it survives a device unplugged while it enumerates: neither Debian 12's nor Debian 13's does; macOS)" OFF)

find_package(PkgConfig REQUIRED)
add_library(nembrel_hidapi_headers INTERFACE)
target_include_directories(nembrel_hidapi_headers INTERFACE ${PROJECT_SOURCE_DIR}/third_party/hidapi)
add_library(nembrel_hidapi INTERFACE)
target_link_libraries(nembrel_hidapi INTERFACE nembrel_hidapi_headers)
if(NEMBREL_SYSTEM_HIDAPI)
  if(APPLE)
    pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET GLOBAL hidapi)
  elseif(NEMBREL_HIDAPI_LIBUSB)
    pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET GLOBAL hidapi-libusb)
  else()
    pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET GLOBAL hidapi-hidraw)
    include(${CMAKE_CURRENT_LIST_DIR}/HidapiSystem.cmake)
    nembrel_hidapi_system_warning(${HIDAPI_VERSION} faults)
    if(faults)
      message(WARNING "NEMBREL_SYSTEM_HIDAPI: ${faults}")
    endif()
  endif()
  target_include_directories(nembrel_hidapi_headers INTERFACE ${HIDAPI_INCLUDE_DIRS})
  target_link_libraries(nembrel_hidapi INTERFACE PkgConfig::HIDAPI)
  # hidapi by the name the camera library's NEEDED entry gives, from the system's folders.
  list(GET HIDAPI_LINK_LIBRARIES 0 hid_file)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${hid_file} OUTPUT_VARIABLE hid_dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT hid_dump MATCHES "SONAME +([^ \n]+)")
    message(FATAL_ERROR "cannot read the soname of ${hid_file}")
  endif()
  set(NEMBREL_HIDAPI_FILE_BUILD ${CMAKE_MATCH_1})
  set(NEMBREL_HIDAPI_FILE_INSTALLED ${CMAKE_MATCH_1})
else()
  target_include_directories(nembrel_hidapi_headers INTERFACE ${PROJECT_SOURCE_DIR}/third_party/hidapi/hidapi)
  target_compile_definitions(nembrel_hidapi_headers INTERFACE NEMBREL_PRIVATE_HIDAPI=1)
  add_subdirectory(${PROJECT_SOURCE_DIR}/third_party/hidapi ${PROJECT_BINARY_DIR}/third_party/hidapi)
  target_link_libraries(nembrel_hidapi INTERFACE nembrel_hidapi_private)
  set(NEMBREL_HIDAPI_FILE_BUILD $<TARGET_FILE:nembrel_hidapi_private>)
  set(NEMBREL_HIDAPI_FILE_INSTALLED
    ${CMAKE_INSTALL_PREFIX}/${NEMBREL_PRIVATE_LIBDIR}/$<TARGET_FILE_NAME:nembrel_hidapi_private>)
endif()
