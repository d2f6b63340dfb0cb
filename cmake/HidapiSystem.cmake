# What each Debian release's own hidapi does where ours carries a fix against a crash, read from
# one table, third_party/hidapi/system-hidapi.txt: for the warning of a -DNEMBREL_SYSTEM_HIDAPI=ON
# build (cmake/Hidapi.cmake) and for the tests that hold each of its rows to that release's
# library (tests/hidapi). Usable in a project and in a script (cmake -P).
get_filename_component(NEMBREL_HIDAPI_SYSTEM_TABLE ${CMAKE_CURRENT_LIST_DIR}/../third_party/hidapi/system-hidapi.txt
  ABSOLUTE)

# nembrel_hidapi_system_table() sets, in the caller's scope:
#   NEMBREL_HIDAPI_RELEASES                the releases, in the table's order ("bookworm;trixie")
#   NEMBREL_HIDAPI_<release>_DEBIAN        its number ("12")
#   NEMBREL_HIDAPI_<release>_VERSION       its libhidapi-hidraw0's version ("0.13.1-1")
#   NEMBREL_HIDAPI_<release>_PACKAGES      <architecture>=<sha256> of each of its .debs in the table
#   NEMBREL_HIDAPI_<release>_CASES         the probe's cases it has a row for
#   NEMBREL_HIDAPI_<release>_<case>        crashes or survives
#   NEMBREL_HIDAPI_<release>_<case>_FAULT  what the fault is, for a row that crashes
function(nembrel_hidapi_system_table)
  file(STRINGS ${NEMBREL_HIDAPI_SYSTEM_TABLE} lines)
  if(CMAKE_PROJECT_NAME)
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
      ${NEMBREL_HIDAPI_SYSTEM_TABLE})
  endif()
  set(names NEMBREL_HIDAPI_RELEASES)
  set(NEMBREL_HIDAPI_RELEASES)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(#|$)")
      continue()
    elseif(line MATCHES "^package +([a-z]+) +([0-9]+) +([^ ]+) +([a-z0-9]+) +([0-9a-f]+)$")
      set(r ${CMAKE_MATCH_1})
      if(NOT r IN_LIST NEMBREL_HIDAPI_RELEASES)
        list(APPEND NEMBREL_HIDAPI_RELEASES ${r})
        set(NEMBREL_HIDAPI_${r}_DEBIAN ${CMAKE_MATCH_2})
        set(NEMBREL_HIDAPI_${r}_VERSION ${CMAKE_MATCH_3})
        list(APPEND names NEMBREL_HIDAPI_${r}_DEBIAN NEMBREL_HIDAPI_${r}_VERSION NEMBREL_HIDAPI_${r}_PACKAGES
          NEMBREL_HIDAPI_${r}_CASES)
      elseif(NOT CMAKE_MATCH_3 STREQUAL NEMBREL_HIDAPI_${r}_VERSION)
        message(FATAL_ERROR "${NEMBREL_HIDAPI_SYSTEM_TABLE}: two versions of ${r}'s hidapi: ${line}")
      endif()
      list(APPEND NEMBREL_HIDAPI_${r}_PACKAGES "${CMAKE_MATCH_4}=${CMAKE_MATCH_5}")
    elseif(line MATCHES "^case +([a-z]+) +([a-z-]+) +(crashes|survives) +(.+)$")
      set(r ${CMAKE_MATCH_1})
      set(c ${CMAKE_MATCH_2})
      if(NOT r IN_LIST NEMBREL_HIDAPI_RELEASES)
        message(FATAL_ERROR "${NEMBREL_HIDAPI_SYSTEM_TABLE}: a case of ${r}, which has no package row before it")
      endif()
      if(CMAKE_MATCH_3 STREQUAL "crashes" AND CMAKE_MATCH_4 STREQUAL "-")
        message(FATAL_ERROR "${NEMBREL_HIDAPI_SYSTEM_TABLE}: a crash that does not say what the fault is: ${line}")
      endif()
      list(APPEND NEMBREL_HIDAPI_${r}_CASES ${c})
      set(NEMBREL_HIDAPI_${r}_${c} ${CMAKE_MATCH_3})
      set(NEMBREL_HIDAPI_${r}_${c}_FAULT "${CMAKE_MATCH_4}")
      list(APPEND names NEMBREL_HIDAPI_${r}_${c} NEMBREL_HIDAPI_${r}_${c}_FAULT)
    else()
      message(FATAL_ERROR "${NEMBREL_HIDAPI_SYSTEM_TABLE}: not a row of the table: ${line}")
    endif()
  endforeach()
  foreach(name IN LISTS names)
    set(${name} "${${name}}" PARENT_SCOPE)
  endforeach()
endfunction()

# nembrel_hidapi_system_warning(<hidapi version> <out>): for a build on the system's hidapi of
# that (upstream) version, the faults of the release that ships it, one per case that crashes
# there; empty when that release's hidapi crashes in none. A version that no release in the
# table ships has not been measured, and says so.
function(nembrel_hidapi_system_warning version out)
  nembrel_hidapi_system_table()
  foreach(r IN LISTS NEMBREL_HIDAPI_RELEASES)
    string(REGEX REPLACE "-[^-]+$" "" upstream "${NEMBREL_HIDAPI_${r}_VERSION}")
    if(NOT upstream STREQUAL version)
      continue()
    endif()
    set(faults)
    foreach(c IN LISTS NEMBREL_HIDAPI_${r}_CASES)
      if(NEMBREL_HIDAPI_${r}_${c} STREQUAL "crashes")
        string(APPEND faults "\n  ${NEMBREL_HIDAPI_${r}_${c}_FAULT} (probe case ${c})")
      endif()
    endforeach()
    if(faults)
      string(CONCAT text "the system's hidapi is ${version}, as Debian ${NEMBREL_HIDAPI_${r}_DEBIAN} (${r}) "
        "ships it, with these faults, which our own build fixes:${faults}")
      set(${out} "${text}" PARENT_SCOPE)
    else()
      set(${out} "" PARENT_SCOPE)
    endif()
    return()
  endforeach()
  string(CONCAT text "the system's hidapi is ${version}, which no release in third_party/hidapi/system-hidapi.txt "
    "ships: whether it survives a camera unplugged while it lists the devices or opens one has not been "
    "measured (tests/hidapi/enumerate_probe, cases gone and not-hidraw, shows it)")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
