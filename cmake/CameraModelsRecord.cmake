# nembrel_camera_model(NAME KEY VALUE...): one record of the table of camera models
# (cmake/CameraModels.cmake), checked and stored as NEMBREL_MODEL_<NAME>_<KEY>, its name appended
# to NEMBREL_CAMERA_MODELS. Included by cmake/CameraModelsGenerate.cmake; it generates nothing,
# so that tests/extra-model/check_records.cmake can run it in script mode.
set(NEMBREL_CAMERA_MODELS "")
# The longest report the library writes, report ID included: its buffers are this long
# (kLongestReport, from the generated CameraModels.h).
set(NEMBREL_LONGEST_REPORT 16)
# The longest status report a camera sends: a report descriptor's one-byte Report Count.
set(NEMBREL_LONGEST_INPUT 255)
set(_nembrel_model_keys TITLE USB_ID MIN_USAGE_PAGE ORDER_OFFSET FLAG BRING_UP POWER_ON_LENGTH COMMAND_LENGTH RELEASE_LENGTH
  POWER_OFF POWER_OFF_LENGTH NOTICE_LENGTH INPUT_LENGTH MANUFACTURER LOG_MAKER LOG_FOUND LOG_POWER_ON)

# One record of the table: checked here, so that a mistyped record stops the configure with the
# key it got wrong rather than building a library that misbehaves.
macro(nembrel_camera_model name)
  cmake_parse_arguments(_m "" "${_nembrel_model_keys}" "" ${ARGN})
  file(RELATIVE_PATH _where "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_LIST_FILE}")
  set(_where "${_where}, model '${name}'")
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
  # udev compares the ids with sysfs's lowercase text: whatever case the record uses, the
  # generated files use lowercase.
  string(TOLOWER "${_m_USB_ID}" _m_USB_ID)
  if(NOT _m_USB_ID MATCHES "^([0-9a-f][0-9a-f][0-9a-f][0-9a-f]):([0-9a-f][0-9a-f][0-9a-f][0-9a-f])$")
    message(FATAL_ERROR "${_where}: USB_ID must be vendor:product, four hex digits each, is '${_m_USB_ID}'")
  endif()
  set(_m_VENDOR ${CMAKE_MATCH_1})
  set(_m_PRODUCT ${CMAKE_MATCH_2})
  if(NOT _m_TITLE MATCHES "^[A-Z][A-Za-z0-9]*$")
    message(FATAL_ERROR "${_where}: TITLE must be a capitalised word")
  endif()
  # Numbers in decimal or in hex (0xFF00); kept in decimal from here on.
  foreach(_k MIN_USAGE_PAGE ORDER_OFFSET POWER_ON_LENGTH COMMAND_LENGTH RELEASE_LENGTH POWER_OFF_LENGTH NOTICE_LENGTH
             INPUT_LENGTH)
    if(NOT _m_${_k} MATCHES "^([0-9]+|0[xX][0-9a-fA-F]+)$" OR _m_${_k} MATCHES "^0[0-9]")
      message(FATAL_ERROR "${_where}: ${_k} must be a number (decimal, or hex with 0x), is '${_m_${_k}}'")
    endif()
    math(EXPR _m_${_k} "${_m_${_k}}" OUTPUT_FORMAT DECIMAL)
  endforeach()
  if(_m_MIN_USAGE_PAGE GREATER 65535 OR _m_ORDER_OFFSET GREATER 1000000)
    message(FATAL_ERROR "${_where}: MIN_USAGE_PAGE must be at most 0xFFFF, ORDER_OFFSET at most 1000000")
  endif()
  # Reports the library writes fit the buffers it builds them in.
  foreach(_k POWER_ON_LENGTH COMMAND_LENGTH RELEASE_LENGTH POWER_OFF_LENGTH)
    if(_m_${_k} LESS 2 OR _m_${_k} GREATER NEMBREL_LONGEST_REPORT)
      message(FATAL_ERROR "${_where}: ${_k} must be 2 to ${NEMBREL_LONGEST_REPORT}")
    endif()
  endforeach()
  if(_m_INPUT_LENGTH LESS 1 OR _m_INPUT_LENGTH GREATER NEMBREL_LONGEST_INPUT)
    message(FATAL_ERROR "${_where}: INPUT_LENGTH must be 1 to ${NEMBREL_LONGEST_INPUT}")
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
  set(NEMBREL_MODEL_${name}_EXPECTED_DIR ${_nembrel_expected_dir})
  list(LENGTH NEMBREL_CAMERA_MODELS NEMBREL_MODEL_${name}_NUMBER)
endmacro()
