# Reads the table of camera models (cmake/CameraModels.cmake) and generates what is made from it,
# each output from a template of its own (configure_file over its .in file) into the build tree,
# never into git:
#   cmake/models/CameraModels.h.in       the C/C++ table the library, discovery, the simulated
#                                        camera, the real-stack cameras and the tool read
#   cmake/models/CameraIds.h.in          each model's ids by name, for the tests' fixtures
#   packaging/udev/70-nembrel-camera.rules.in, packaging/debian/nembrel-camera/postinst.in,
#   packaging/appstream/org.nembrel.nembrel_camera.metainfo.xml.in (the cameras' modaliases)
#   java/testkit/nembrel/testkit/SimulatedCamera.java.in (the Model enum) and
#   java/example/CameraSessionExample.java.in (filled in by java/ with the NEMBREL_JAVA_* below)
# A template's part that repeats per model is a short template of its own below, filled in for
# each model by nembrel_for_each_model().

# The record macro, nembrel_camera_model(), with its checks.
include(${CMAKE_CURRENT_LIST_DIR}/CameraModelsRecord.cmake)

# Each model's expected logs and session (tests/camera/SessionTest.cpp) are in a folder of its
# table's: NEMBREL_MODEL_<name>_EXPECTED_DIR.
set(_nembrel_expected_dir ${PROJECT_SOURCE_DIR}/tests/camera/expected)
set(NEMBREL_MODEL_EXPECTED_DIRS ${_nembrel_expected_dir})
include(${PROJECT_SOURCE_DIR}/cmake/CameraModels.cmake)
# More records after the table's, from a file of the same form with an expected/ folder beside
# it: the test that proves a new model takes nothing but its record and its expected files
# (tests/extra-model) builds with one.
set(NEMBREL_EXTRA_MODELS "" CACHE FILEPATH "A file of more camera model records, appended to the table (for tests)")
if(NEMBREL_EXTRA_MODELS)
  get_filename_component(_extra "${NEMBREL_EXTRA_MODELS}" ABSOLUTE)
  get_filename_component(_nembrel_expected_dir "${_extra}" DIRECTORY)
  set(_nembrel_expected_dir ${_nembrel_expected_dir}/expected)
  list(APPEND NEMBREL_MODEL_EXPECTED_DIRS ${_nembrel_expected_dir})
  include(${_extra})
endif()
if(NOT NEMBREL_CAMERA_MODELS)
  message(FATAL_ERROR "cmake/CameraModels.cmake lists no camera model")
endif()

# A C string literal of a text from the table (which holds no quote, backslash or control).
function(_nembrel_c_string out text)
  if(text MATCHES "[\"\\\\\n\r\t]")
    message(FATAL_ERROR "cmake/CameraModels.cmake: a text may hold no quote, backslash or control: '${text}'")
  endif()
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# "a or b", "a, b or c": a list for a sentence.
function(_nembrel_join out last_word)
  set(items ${ARGN})
  list(LENGTH items n)
  if(n LESS 2)
    set(${out} "${items}" PARENT_SCOPE)
    return()
  endif()
  list(POP_BACK items last)
  list(JOIN items ", " head)
  set(${out} "${head} ${last_word} ${last}" PARENT_SCOPE)
endfunction()

# nembrel_for_each_model(OUT TEMPLATE [SEPARATOR]): TEMPLATE filled in once per model, in the
# table's order, joined by SEPARATOR (none by default). In it: @name@ and @NAME@ (the name in
# capitals), @NUMBER@ (its row plus 1), each key of the record as @KEY@ (@VENDOR@ and
# @PRODUCT@ from USB_ID), and for C the texts as literals: @C_TITLE@, @C_MANUFACTURER@ (L"..."
# or 0), @C_LOG_FOUND@, @C_LOG_POWER_ON@, @C_POWER_OFF@ (the command's name in Protocol.h),
# @C_LOG_MAKER@ (1 or 0); for Java @JAVA_MAKER@ (what the constant's documentation says of it).
function(nembrel_for_each_model out template)
  set(separator "${ARGN}")
  set(text "")
  foreach(name ${NEMBREL_CAMERA_MODELS})
    string(TOUPPER ${name} NAME)
    foreach(k ${_nembrel_model_keys} VENDOR PRODUCT NUMBER)
      set(${k} "${NEMBREL_MODEL_${name}_${k}}")
    endforeach()
    foreach(k TITLE MANUFACTURER LOG_FOUND LOG_POWER_ON)
      _nembrel_c_string(C_${k} "${${k}}")
    endforeach()
    set(JAVA_MAKER "with no manufacturer text")
    if(MANUFACTURER STREQUAL "")
      set(C_MANUFACTURER 0)
    else()
      set(C_MANUFACTURER "L${C_MANUFACTURER}")
      set(JAVA_MAKER "with the manufacturer text \"${MANUFACTURER}\"")
    endif()
    set(C_POWER_OFF kCmdPowerOff)
    if(POWER_OFF STREQUAL "release")
      set(C_POWER_OFF kCmdRelease)
    endif()
    set(C_LOG_MAKER 0)
    if(LOG_MAKER)
      set(C_LOG_MAKER 1)
    endif()
    string(CONFIGURE "${template}" filled @ONLY)
    if(NOT text STREQUAL "")
      string(APPEND text "${separator}")
    endif()
    string(APPEND text "${filled}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Names, titles and ids, for the generated files below and for CMake's own uses (the tests over
# each model).
list(LENGTH NEMBREL_CAMERA_MODELS NEMBREL_CAMERA_MODEL_COUNT)
nembrel_for_each_model(NEMBREL_CAMERA_USB_IDS "@USB_ID@" ";")
nembrel_for_each_model(_titles "@TITLE@" ";")
_nembrel_join(NEMBREL_CAMERA_NAMES_OR or ${NEMBREL_CAMERA_MODELS})
_nembrel_join(NEMBREL_CAMERA_TITLES_OR or ${_titles})
list(GET NEMBREL_CAMERA_MODELS 0 NEMBREL_FIRST_MODEL)
set(NEMBREL_FIRST_MODEL_TITLE ${NEMBREL_MODEL_${NEMBREL_FIRST_MODEL}_TITLE})
set(NEMBREL_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

# ---- CameraModels.h and CameraIds.h ----------------------------------------------------------
nembrel_for_each_model(NEMBREL_C_MODEL_ROWS [=[
    {"@name@", @C_TITLE@, 0x@VENDOR@, 0x@PRODUCT@, @MIN_USAGE_PAGE@,
     @ORDER_OFFSET@, NEMBREL_FLAG_@FLAG@, NEMBREL_BRING_UP_@BRING_UP@,
     @POWER_ON_LENGTH@, @COMMAND_LENGTH@, @RELEASE_LENGTH@, @C_POWER_OFF@, @POWER_OFF_LENGTH@,
     @NOTICE_LENGTH@, @INPUT_LENGTH@, @C_MANUFACTURER@, @C_LOG_MAKER@, @C_LOG_FOUND@, @C_LOG_POWER_ON@},
]=])
nembrel_for_each_model(NEMBREL_C_MODEL_ENUMERATORS " k@TITLE@ = @NUMBER@,")
nembrel_for_each_model(NEMBREL_C_SIMCAM_ENUMERATORS " SIMCAM_@NAME@ = @NUMBER@,")
foreach(k CAMERA_NAMES_OR CAMERA_TITLES_OR LOG_NO_CAMERA LOG_ORDER_NUMBER)
  _nembrel_c_string(NEMBREL_C_${k} "${NEMBREL_${k}}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/models/CameraModels.h.in ${NEMBREL_GENERATED_DIR}/CameraModels.h @ONLY)

nembrel_for_each_model(NEMBREL_C_ID_DEFINES [=[
#define NEMBREL_@NAME@_VENDOR 0x@VENDOR@
#define NEMBREL_@NAME@_PRODUCT 0x@PRODUCT@
]=])
nembrel_for_each_model(NEMBREL_CXX_ID_CONSTANTS [=[
constexpr unsigned short k@TITLE@Vendor = NEMBREL_@NAME@_VENDOR;
constexpr unsigned short k@TITLE@Product = NEMBREL_@NAME@_PRODUCT;
]=])
configure_file(${CMAKE_CURRENT_LIST_DIR}/models/CameraIds.h.in ${NEMBREL_GENERATED_DIR}/CameraIds.h @ONLY)

# ---- the udev rule and the postinst ----------------------------------------------------------
nembrel_for_each_model(NEMBREL_UDEV_RULE_LINES [=[
# @TITLE@ model
SUBSYSTEM=="hidraw", ATTRS{idVendor}=="@VENDOR@", ATTRS{idProduct}=="@PRODUCT@", TAG+="uaccess", GROUP="plugdev", MODE="0660"]=] "\n")
set(NEMBREL_UDEV_RULE_FILE ${PROJECT_BINARY_DIR}/packaging/udev/70-nembrel-camera.rules)
configure_file(${PROJECT_SOURCE_DIR}/packaging/udev/70-nembrel-camera.rules.in ${NEMBREL_UDEV_RULE_FILE} @ONLY)
# The AppStream metainfo: each camera as a modalias (the kernel's form, uppercase hex; any device
# release), so that a software centre offers the package for a plugged camera.
set(NEMBREL_APPSTREAM_MODALIASES "")
foreach(id ${NEMBREL_CAMERA_USB_IDS})
  string(TOUPPER "${id}" id)
  string(REPLACE ":" "p" id "${id}")
  string(APPEND NEMBREL_APPSTREAM_MODALIASES "    <modalias>usb:v${id}d*</modalias>\n")
endforeach()
string(REGEX REPLACE "\n$" "" NEMBREL_APPSTREAM_MODALIASES "${NEMBREL_APPSTREAM_MODALIASES}")
set(NEMBREL_METAINFO_FILE ${PROJECT_BINARY_DIR}/packaging/appstream/org.nembrel.nembrel_camera.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/packaging/appstream/org.nembrel.nembrel_camera.metainfo.xml.in
  ${NEMBREL_METAINFO_FILE} @ONLY)
nembrel_for_each_model(NEMBREL_CAMERA_USB_IDS_SPACED "@USB_ID@" " ")
set(NEMBREL_POSTINST_FILE ${PROJECT_BINARY_DIR}/packaging/debian/nembrel-camera/postinst)
# An executable template gives an executable script (configure_file keeps the mode).
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/nembrel-camera/postinst.in ${NEMBREL_POSTINST_FILE} @ONLY)

# ---- the test kit's Model enum and the example host (filled in by java/) ----------------------
nembrel_for_each_model(NEMBREL_JAVA_MODEL_CONSTANTS [=[
        /** The @TITLE@ model (USB id @USB_ID@), @JAVA_MAKER@. */
        @NAME@]=] ",\n")
string(APPEND NEMBREL_JAVA_MODEL_CONSTANTS ";")
nembrel_for_each_model(_names [=["@name@"]=] ";")
_nembrel_join(NEMBREL_JAVA_MODEL_NAMES_TEXT or ${_names} "\"none\"")
string(JOIN ", " NEMBREL_JAVA_MODEL_LIST ${NEMBREL_CAMERA_MODELS} none)
string(TOUPPER ${NEMBREL_FIRST_MODEL} NEMBREL_JAVA_FIRST_MODEL)
nembrel_for_each_model(_links "{@link Model#@NAME@}" ";")
_nembrel_join(NEMBREL_JAVA_MODEL_LINKS or ${_links})
set(_results "")
foreach(m ${NEMBREL_CAMERA_MODELS})
  math(EXPR _first_order "1 + ${NEMBREL_MODEL_${m}_ORDER_OFFSET}")
  list(APPEND _results "${_first_order} for the ${NEMBREL_MODEL_${m}_TITLE} model")
endforeach()
_nembrel_join(NEMBREL_JAVA_INIT_RESULTS and ${_results})
# The example host's names for init()'s result: each model's offset and title, highest offset
# first (the first offset below the result is the model's).
nembrel_for_each_model(_by_offset "@ORDER_OFFSET@|@TITLE@" ";")
list(SORT _by_offset COMPARE NATURAL ORDER DESCENDING)
set(_offsets "")
set(_titles_java "")
foreach(e ${_by_offset})
  string(REPLACE "|" ";" e "${e}")
  list(GET e 0 _o)
  list(GET e 1 _t)
  list(APPEND _offsets "${_o}")
  list(APPEND _titles_java "\"${_t}\"")
endforeach()
list(JOIN _offsets ", " NEMBREL_JAVA_ORDER_OFFSETS)
list(JOIN _titles_java ", " NEMBREL_JAVA_ORDER_TITLES)
# java/ and java/testkit fill their .java.in files with these into this folder.
set(NEMBREL_JAVA_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated/java)

# Whatever names a camera's ids or reads the table, in C or C++, links this.
add_library(nembrel_camera_ids INTERFACE)
target_include_directories(nembrel_camera_ids INTERFACE ${NEMBREL_GENERATED_DIR} ${PROJECT_SOURCE_DIR}/camera)
