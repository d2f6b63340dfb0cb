# Reads the table of camera models (cmake/CameraModels.cmake) and generates what is made from it:
# CameraModels.h (the C/C++ table the library, discovery, the simulated camera, the real-stack
# cameras and the tool read) and CameraIds.h (each model's ids by name, for the tests' fixtures),
# the udev rule and the postinst, and the constants of the test kit's Java Model enum. None of them
# is in git.

set(NEMBREL_CAMERA_MODELS "")
set(_nembrel_model_keys TITLE USB_ID MIN_USAGE_PAGE ORDER_OFFSET FLAG BRING_UP POWER_ON_LENGTH RELEASE_LENGTH
  POWER_OFF POWER_OFF_LENGTH NOTICE_LENGTH INPUT_LENGTH MANUFACTURER LOG_MAKER LOG_FOUND LOG_POWER_ON)

# One record of the table: checked here, so that a mistyped record stops the configure with the
# key it got wrong rather than building a library that misbehaves.
macro(nembrel_camera_model name)
  cmake_parse_arguments(_m "" "${_nembrel_model_keys}" "" ${ARGN})
  set(_where "cmake/CameraModels.cmake, model '${name}'")
  if(NOT "${name}" MATCHES "^[a-z][a-z0-9]*$")
    message(FATAL_ERROR "${_where}: the name must be lowercase letters and digits")
  endif()
  if(_m_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${_where}: unknown keys or values: ${_m_UNPARSED_ARGUMENTS}")
  endif()
  foreach(_k ${_nembrel_model_keys})
    if(NOT DEFINED _m_${_k} AND NOT _k STREQUAL "MANUFACTURER")
      message(FATAL_ERROR "${_where}: ${_k} is missing")
    endif()
  endforeach()
  if(NOT _m_USB_ID MATCHES "^([0-9a-f][0-9a-f][0-9a-f][0-9a-f]):([0-9a-f][0-9a-f][0-9a-f][0-9a-f])$")
    message(FATAL_ERROR "${_where}: USB_ID must be vendor:product, four lowercase hex digits each, is '${_m_USB_ID}'")
  endif()
  set(_m_VENDOR ${CMAKE_MATCH_1})
  set(_m_PRODUCT ${CMAKE_MATCH_2})
  if(NOT _m_TITLE MATCHES "^[A-Z][A-Za-z0-9]*$")
    message(FATAL_ERROR "${_where}: TITLE must be a capitalised word")
  endif()
  foreach(_k MIN_USAGE_PAGE ORDER_OFFSET POWER_ON_LENGTH RELEASE_LENGTH POWER_OFF_LENGTH NOTICE_LENGTH INPUT_LENGTH)
    if(NOT _m_${_k} MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${_where}: ${_k} must be a number")
    endif()
  endforeach()
  # Reports the library writes fit the 16-byte buffers it builds them in.
  foreach(_k POWER_ON_LENGTH RELEASE_LENGTH POWER_OFF_LENGTH)
    if(_m_${_k} LESS 2 OR _m_${_k} GREATER 16)
      message(FATAL_ERROR "${_where}: ${_k} must be 2 to 16")
    endif()
  endforeach()
  if(_m_INPUT_LENGTH LESS 1 OR _m_INPUT_LENGTH GREATER 256)
    message(FATAL_ERROR "${_where}: INPUT_LENGTH must be 1 to 256")
  endif()
  if(NOT _m_FLAG MATCHES "^(isPanasonic|isSomia)$")
    message(FATAL_ERROR "${_where}: FLAG must be isPanasonic or isSomia")
  endif()
  if(NOT _m_BRING_UP MATCHES "^(FULL|POWER)$")
    message(FATAL_ERROR "${_where}: BRING_UP must be FULL or POWER")
  endif()
  if(NOT _m_POWER_OFF MATCHES "^(off|release)$")
    message(FATAL_ERROR "${_where}: POWER_OFF must be off or release")
  endif()
  foreach(_k TITLE ORDER_OFFSET VENDOR PRODUCT)
    foreach(_other ${NEMBREL_CAMERA_MODELS})
      if(_m_${_k} STREQUAL NEMBREL_MODEL_${_other}_${_k})
        message(FATAL_ERROR "${_where}: ${_k} '${_m_${_k}}' is model '${_other}'s already")
      endif()
    endforeach()
  endforeach()
  list(APPEND NEMBREL_CAMERA_MODELS ${name})
  foreach(_k ${_nembrel_model_keys} VENDOR PRODUCT)
    set(NEMBREL_MODEL_${name}_${_k} "${_m_${_k}}")
  endforeach()
endmacro()

include(${PROJECT_SOURCE_DIR}/cmake/CameraModels.cmake)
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

# Names and titles, for the generated files below and for CMake's own uses (the tests over
# each model, the packages' descriptions).
set(NEMBREL_CAMERA_USB_IDS "")
set(_titles "")
foreach(m ${NEMBREL_CAMERA_MODELS})
  list(APPEND NEMBREL_CAMERA_USB_IDS ${NEMBREL_MODEL_${m}_USB_ID})
  list(APPEND _titles ${NEMBREL_MODEL_${m}_TITLE})
endforeach()
_nembrel_join(NEMBREL_CAMERA_NAMES_OR or ${NEMBREL_CAMERA_MODELS})
_nembrel_join(NEMBREL_CAMERA_TITLES_AND and ${_titles})
_nembrel_join(NEMBREL_CAMERA_TITLES_OR or ${_titles})
_nembrel_join(NEMBREL_CAMERA_TITLES_THE_OR "or the" ${_titles})

# ---- CameraModels.h and CameraIds.h ----------------------------------------------------------
set(_rows "")
set(_ids "")
set(_ids_cxx "")
set(_enum "")
set(_simcam "")
set(_index 0)
foreach(m ${NEMBREL_CAMERA_MODELS})
  math(EXPR _index "${_index} + 1")
  string(TOUPPER ${m} M)
  set(t ${NEMBREL_MODEL_${m}_TITLE})
  foreach(_k TITLE MANUFACTURER LOG_FOUND LOG_POWER_ON)
    _nembrel_c_string(_s_${_k} "${NEMBREL_MODEL_${m}_${_k}}")
  endforeach()
  if(NEMBREL_MODEL_${m}_LOG_MAKER)
    set(_maker 1)
  else()
    set(_maker 0)
  endif()
  if(NEMBREL_MODEL_${m}_MANUFACTURER STREQUAL "")
    set(_s_MANUFACTURER "0")
  else()
    set(_s_MANUFACTURER "L${_s_MANUFACTURER}")
  endif()
  if(NEMBREL_MODEL_${m}_POWER_OFF STREQUAL "release")
    set(_power_off kCmdRelease)
  else()
    set(_power_off kCmdPowerOff)
  endif()
  string(APPEND _rows
    "    {\"${m}\", ${_s_TITLE}, 0x${NEMBREL_MODEL_${m}_VENDOR}, 0x${NEMBREL_MODEL_${m}_PRODUCT}, ${NEMBREL_MODEL_${m}_MIN_USAGE_PAGE},\n"
    "     ${NEMBREL_MODEL_${m}_ORDER_OFFSET}, NEMBREL_FLAG_${NEMBREL_MODEL_${m}_FLAG}, NEMBREL_BRING_UP_${NEMBREL_MODEL_${m}_BRING_UP},\n"
    "     ${NEMBREL_MODEL_${m}_POWER_ON_LENGTH}, ${NEMBREL_MODEL_${m}_RELEASE_LENGTH}, ${_power_off}, ${NEMBREL_MODEL_${m}_POWER_OFF_LENGTH},\n"
    "     ${NEMBREL_MODEL_${m}_NOTICE_LENGTH}, ${NEMBREL_MODEL_${m}_INPUT_LENGTH}, ${_s_MANUFACTURER}, ${_maker}, ${_s_LOG_FOUND}, ${_s_LOG_POWER_ON}},\n")
  string(APPEND _ids
    "#define NEMBREL_${M}_VENDOR 0x${NEMBREL_MODEL_${m}_VENDOR}\n"
    "#define NEMBREL_${M}_PRODUCT 0x${NEMBREL_MODEL_${m}_PRODUCT}\n")
  string(APPEND _ids_cxx
    "constexpr unsigned short k${t}Vendor = NEMBREL_${M}_VENDOR;\n"
    "constexpr unsigned short k${t}Product = NEMBREL_${M}_PRODUCT;\n")
  string(APPEND _enum " k${t} = ${_index},")
  string(APPEND _simcam " SIMCAM_${M} = ${_index},")
endforeach()
list(LENGTH NEMBREL_CAMERA_MODELS NEMBREL_CAMERA_MODEL_COUNT)
foreach(_k LOG_NO_CAMERA LOG_ORDER_NUMBER CAMERA_NAMES_OR CAMERA_TITLES_OR)
  _nembrel_c_string(_s_${_k} "${NEMBREL_${_k}}")
endforeach()

set(NEMBREL_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${NEMBREL_GENERATED_DIR}/CameraModels.h @ONLY CONTENT
"/* Generated from cmake/CameraModels.cmake, the table of camera models; do not edit. */
#ifndef NEMBREL_CAMERA_MODELS_H
#define NEMBREL_CAMERA_MODELS_H

#include <stddef.h>

#include \"CameraIds.h\"
#include \"Protocol.h\"

/* The controller's field a model sets to 1 (the other is 0). */
enum { NEMBREL_FLAG_isPanasonic = 1, NEMBREL_FLAG_isSomia = 2 };
/* How openDevice brings the camera up: FULL, power on unless the stored status says it is on,
 * the power-on backlog read, then extended mode; POWER, power on alone. */
enum { NEMBREL_BRING_UP_FULL = 1, NEMBREL_BRING_UP_POWER = 2 };

struct nembrel_camera_model {
    const char *name;               /* --simulate=, SIMCAM, --model: lowercase */
    const char *title;              /* as texts name it */
    unsigned short vendor;
    unsigned short product;
    unsigned short min_usage_page;  /* entries below it are never chosen */
    int order_offset;               /* added to the position by init() */
    unsigned char flag;             /* NEMBREL_FLAG_... */
    unsigned char bring_up;         /* NEMBREL_BRING_UP_... */
    unsigned char power_on_length;  /* reports the library writes, report ID included */
    unsigned char release_length;
    unsigned char power_off_code;
    unsigned char power_off_length;
    unsigned char notice_length;    /* the save notice, which carries no status; 0: none */
    unsigned short input_length;    /* the status report as the camera sends it */
    const wchar_t *manufacturer;    /* the simulated camera's text; null for none */
    unsigned char log_maker;        /* init() logs the entry's manufacturer text */
    const char *log_found;
    const char *log_power_on;
};

#define NEMBREL_CAMERA_MODEL_COUNT @NEMBREL_CAMERA_MODEL_COUNT@
/* Each file that reads the table has its own copy (it is small): records are told apart by
 * their contents or their number, never by their address. */
static const struct nembrel_camera_model nembrel_camera_models[NEMBREL_CAMERA_MODEL_COUNT] = {
@_rows@};

/* The models' names for a sentence: \"panasonic or somia\"; their titles: \"Panasonic or Somia\". */
#define NEMBREL_CAMERA_NAMES_OR @_s_CAMERA_NAMES_OR@
#define NEMBREL_CAMERA_TITLES_OR @_s_CAMERA_TITLES_OR@
/* The log's lines that name the models together (fixed by the log format). */
#define NEMBREL_LOG_NO_CAMERA @_s_LOG_NO_CAMERA@
#define NEMBREL_LOG_ORDER_NUMBER @_s_LOG_ORDER_NUMBER@

/* Each model's number: its row in the table plus 1 (0 is no camera). */
#define NEMBREL_CAMERA_MODEL_ENUMERATORS@_enum@
#define NEMBREL_SIMCAM_MODEL_ENUMERATORS@_simcam@

/* The record of a model's number, or null for none. */
static inline const struct nembrel_camera_model *nembrel_camera_model_at(int number)
{
    return number >= 1 && number <= NEMBREL_CAMERA_MODEL_COUNT ? &nembrel_camera_models[number - 1] : NULL;
}

/* The number of a model's name, or 0. */
static inline int nembrel_camera_model_named(const char *name)
{
    for (int i = 0; name != NULL && i < NEMBREL_CAMERA_MODEL_COUNT; ++i) {
        const char *a = nembrel_camera_models[i].name;
        const char *b = name;
        while (*a != '\\0' && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == *b) {
            return i + 1;
        }
    }
    return 0;
}

#endif
")
file(CONFIGURE OUTPUT ${NEMBREL_GENERATED_DIR}/CameraIds.h @ONLY CONTENT
"/* Generated from cmake/CameraModels.cmake, the table of camera models; do not edit. */
#ifndef NEMBREL_CAMERA_IDS_H
#define NEMBREL_CAMERA_IDS_H

@_ids@
#ifdef __cplusplus
@_ids_cxx@#endif

#endif
")

# ---- the udev rule and the postinst ----------------------------------------------------------
set(NEMBREL_UDEV_RULE_LINES "")
foreach(m ${NEMBREL_CAMERA_MODELS})
  string(APPEND NEMBREL_UDEV_RULE_LINES "# ${NEMBREL_MODEL_${m}_TITLE} model
SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"${NEMBREL_MODEL_${m}_VENDOR}\", ATTRS{idProduct}==\"${NEMBREL_MODEL_${m}_PRODUCT}\", TAG+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\"
")
endforeach()
string(REGEX REPLACE "\n$" "" NEMBREL_UDEV_RULE_LINES "${NEMBREL_UDEV_RULE_LINES}")
string(REPLACE ";" " " NEMBREL_CAMERA_USB_IDS_SPACED "${NEMBREL_CAMERA_USB_IDS}")
set(NEMBREL_UDEV_RULE_FILE ${PROJECT_BINARY_DIR}/packaging/udev/70-nembrel-camera.rules)
configure_file(${PROJECT_SOURCE_DIR}/packaging/udev/70-nembrel-camera.rules.in ${NEMBREL_UDEV_RULE_FILE} @ONLY)
# The AppStream metainfo: each camera as a modalias (the kernel's form, uppercase hex; any device
# release), so that a software centre offers the package for a plugged camera.
set(NEMBREL_APPSTREAM_MODALIASES "")
foreach(m ${NEMBREL_CAMERA_MODELS})
  string(TOUPPER "${NEMBREL_MODEL_${m}_VENDOR}" _v)
  string(TOUPPER "${NEMBREL_MODEL_${m}_PRODUCT}" _p)
  string(APPEND NEMBREL_APPSTREAM_MODALIASES "    <modalias>usb:v${_v}p${_p}d*</modalias>\n")
endforeach()
string(REGEX REPLACE "\n$" "" NEMBREL_APPSTREAM_MODALIASES "${NEMBREL_APPSTREAM_MODALIASES}")
set(NEMBREL_METAINFO_FILE ${PROJECT_BINARY_DIR}/packaging/appstream/org.nembrel.nembrel_camera.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/packaging/appstream/org.nembrel.nembrel_camera.metainfo.xml.in
  ${NEMBREL_METAINFO_FILE} @ONLY)
set(NEMBREL_POSTINST_FILE ${PROJECT_BINARY_DIR}/packaging/debian/nembrel-camera/postinst)
# An executable template gives an executable script (configure_file keeps the mode).
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/nembrel-camera/postinst.in ${NEMBREL_POSTINST_FILE} @ONLY)

# ---- the test kit's Model enum (SimulatedCamera.java.in) ----------------------------------------
set(_constants "")
set(_names "")
foreach(m ${NEMBREL_CAMERA_MODELS})
  string(TOUPPER ${m} M)
  set(maker "with no manufacturer text")
  if(NOT NEMBREL_MODEL_${m}_MANUFACTURER STREQUAL "")
    set(maker "with the manufacturer text \"${NEMBREL_MODEL_${m}_MANUFACTURER}\"")
  endif()
  string(APPEND _constants "        /** The ${NEMBREL_MODEL_${m}_TITLE} model (USB id ${NEMBREL_MODEL_${m}_USB_ID}), ${maker}. */\n        ${M},\n")
  list(APPEND _names "\"${m}\"")
endforeach()
string(REGEX REPLACE ",\n$" ";\n" _constants "${_constants}")
list(APPEND _names "\"none\"")
_nembrel_join(_names_text or ${_names})
set(NEMBREL_JAVA_MODEL_LIST ${NEMBREL_CAMERA_MODELS} none)
list(JOIN NEMBREL_JAVA_MODEL_LIST ", " NEMBREL_JAVA_MODEL_LIST)
string(REGEX REPLACE "\n$" "" NEMBREL_JAVA_MODEL_CONSTANTS "${_constants}")
set(NEMBREL_JAVA_MODEL_NAMES_TEXT "${_names_text}")
# The table's first model (the default camera of SIMCAM, the test kit and the manual's example);
# the test kit's constant for it, the links to every model's constant
# and what init() gives for each, for the class's code and its Javadoc.
list(GET NEMBREL_CAMERA_MODELS 0 NEMBREL_FIRST_MODEL)
set(NEMBREL_FIRST_MODEL_TITLE ${NEMBREL_MODEL_${NEMBREL_FIRST_MODEL}_TITLE})
string(TOUPPER ${NEMBREL_FIRST_MODEL} NEMBREL_JAVA_FIRST_MODEL)
set(_links "")
set(_results "")
set(_by_offset "")
foreach(m ${NEMBREL_CAMERA_MODELS})
  string(TOUPPER ${m} M)
  list(APPEND _links "{@link Model#${M}}")
  math(EXPR _first_order "1 + ${NEMBREL_MODEL_${m}_ORDER_OFFSET}")
  list(APPEND _results "${_first_order} for the ${NEMBREL_MODEL_${m}_TITLE} model")
  list(APPEND _by_offset "${NEMBREL_MODEL_${m}_ORDER_OFFSET}|${NEMBREL_MODEL_${m}_TITLE}")
endforeach()
_nembrel_join(NEMBREL_JAVA_MODEL_LINKS or ${_links})
_nembrel_join(NEMBREL_JAVA_INIT_RESULTS and ${_results})
# The example host's names for init()'s result: each model's offset and title, highest offset
# first (the first offset below the result is the model's).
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
