# The checks of a camera model's record (cmake/CameraModelsRecord.cmake) in script mode: each
# case is a record, the base one with one key changed, run in a cmake of its own; it must stop
# with the message that names what is wrong, or be stored as given (numbers in decimal).
#   cmake -DSOURCE_DIR=<top of the sources> -P check_records.cmake
# (Run with -DRECORD=<code>, it reads that one record and prints what it stored.)
if(DEFINED RECORD)
  set(PROJECT_SOURCE_DIR ${SOURCE_DIR})
  include(${SOURCE_DIR}/cmake/CameraModelsRecord.cmake)
  cmake_language(EVAL CODE "${RECORD}")
  foreach(m ${NEMBREL_CAMERA_MODELS})
    message("stored ${m}: ${NEMBREL_MODEL_${m}_USB_ID} ${NEMBREL_MODEL_${m}_MIN_USAGE_PAGE} ${NEMBREL_MODEL_${m}_ORDER_OFFSET} ${NEMBREL_MODEL_${m}_POWER_ON_LENGTH}")
  endforeach()
  return()
endif()

set(base [=[nembrel_camera_model(a TITLE A USB_ID 1209:00a1 MIN_USAGE_PAGE 2 ORDER_OFFSET 3000 FLAG isPanasonic
  BRING_UP FULL POWER_ON_LENGTH 2 COMMAND_LENGTH 2 RELEASE_LENGTH 2 POWER_OFF off POWER_OFF_LENGTH 2
  NOTICE_LENGTH 0 INPUT_LENGTH 8 MANUFACTURER "" LOG_MAKER ON LOG_FOUND "Found A camera"
  LOG_POWER_ON " A camera")]=])
# what is replaced in the base record | with what | a regular expression the output must match
set(cases
  "MIN_USAGE_PAGE 2|MIN_USAGE_PAGE 0xFF00|stored a: 1209:00a1 65280 3000 2"
  "USB_ID 1209:00a1|USB_ID 1209:00A1|stored a: 1209:00a1 2 3000 2"
  "ORDER_OFFSET 3000|ORDER_OFFSET 0x10|stored a: 1209:00a1 2 16 2"
  "MIN_USAGE_PAGE 2|MIN_USAGE_PAGE 010|MIN_USAGE_PAGE must be a number \\(decimal, or hex with 0x\\), is '010'"
  "MIN_USAGE_PAGE 2|MIN_USAGE_PAGE 0x10000|MIN_USAGE_PAGE must be at most 0xFFFF"
  "POWER_ON_LENGTH 2|POWER_ON_LENGTH 17|POWER_ON_LENGTH must be 2 to 16"
  "COMMAND_LENGTH 2|COMMAND_LENGTH 1|COMMAND_LENGTH must be 2 to 16"
  "INPUT_LENGTH 8|INPUT_LENGTH 256|INPUT_LENGTH must be 1 to 255"
  "FLAG isPanasonic|FLAG isOther|FLAG must be isPanasonic or isSomia"
  "USB_ID 1209:00a1|USB_ID 1209:a1|USB_ID must be vendor:product, four hex digits each"
  " LOG_FOUND \"Found A camera\"| |LOG_FOUND is missing"
  "BRING_UP FULL|BRING_UP FULL EXTRA 1|unknown keys or values: EXTRA.1"
  "nembrel_camera_model(a |nembrel_camera_model(A |the name must be lowercase letters and digits"
)
set(failures 0)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" c "${c}")
  list(GET c 0 from)
  list(GET c 1 to)
  list(GET c 2 want)
  string(REPLACE "${from}" "${to}" record "${base}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DRECORD=${record} -P ${CMAKE_CURRENT_LIST_FILE}
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  string(REGEX REPLACE "\n *" " " out "${out}")
  if(NOT out MATCHES "${want}" OR (want MATCHES "^stored" AND NOT rc EQUAL 0)
     OR (NOT want MATCHES "^stored" AND rc EQUAL 0))
    message("FAIL ${to}: exit ${rc}, wanted '${want}', got: ${out}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
# A second record may not take what the first has.
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR}
  "-DRECORD=${base}\nnembrel_camera_model(b TITLE B USB_ID 1209:00b1 MIN_USAGE_PAGE 2 ORDER_OFFSET 3000 FLAG isSomia BRING_UP POWER POWER_ON_LENGTH 2 COMMAND_LENGTH 2 RELEASE_LENGTH 2 POWER_OFF off POWER_OFF_LENGTH 2 NOTICE_LENGTH 0 INPUT_LENGTH 8 LOG_MAKER OFF LOG_FOUND x LOG_POWER_ON y)"
  -P ${CMAKE_CURRENT_LIST_FILE} OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
string(REGEX REPLACE "\n *" " " out "${out}")
if(rc EQUAL 0 OR NOT out MATCHES "ORDER_OFFSET '3000' is model 'a's already")
  message("FAIL a second record with the first's ORDER_OFFSET: exit ${rc}: ${out}")
  math(EXPR failures "${failures} + 1")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
message("every record case as expected")
