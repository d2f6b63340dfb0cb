# A shared library's exported interface, declared in a list file (one symbol a line, '#' starts a
# comment): the library links with a version script made from it, so that nothing else is
# exported, and the test <test> compares the list with what the built library exports, and with
# what its own object files define for export (default visibility): an export added in the code
# but not to the list, which the version script would silently hide, fails it as well.
# nembrel_export_list(TARGET LIST TEST [OBJECTS_TARGET]): OBJECTS_TARGET is the target whose objects
# make the library, when not TARGET itself (an object library).
function(nembrel_export_list target list test)
  set(objects_target ${target})
  if(ARGC GREATER 3)
    set(objects_target ${ARGV3})
  endif()
  if(APPLE OR WIN32)
    return()
  endif()
  file(STRINGS ${list} lines)
  set(symbols "")
  set(names "")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "${list}: '${line}' is not a symbol")
    endif()
    # hidapi's names are the ones this build gives them (third_party/hidapi/NembrelHidapi.h).
    if(line MATCHES "^hid_" AND NOT NEMBREL_SYSTEM_HIDAPI)
      set(line nembrel_${line})
    endif()
    string(APPEND symbols "    ${line};\n")
    string(APPEND names "${line}\n")
  endforeach()
  set(built_list ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
  file(CONFIGURE OUTPUT ${built_list} CONTENT "${names}")
  if(NEMBREL_SANITIZE)
    # AddressSanitizer's indicators of the exported globals stay exported beside them, as before
    # the list: instrumentation, not interface (the test passes over them).
    string(APPEND symbols "    __odr_asan*;\n")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(CONFIGURE OUTPUT ${script} CONTENT "/* Generated from ${list}; do not edit. */\n{\n  global:\n${symbols}  local:\n    *;\n};\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  target_link_options(${target} PRIVATE -Wl,--version-script=${script})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  if(NEMBREL_BUILD_TESTS)
    add_test(NAME ${test}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF} -DLIBRARY=$<TARGET_FILE:${target}>
        -DLIST=${built_list} "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:${objects_target}>,|>"
        -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
    # Its area is the first part of its name.
    string(REGEX MATCH "^[a-z]+" area ${test})
    set_tests_properties(${test} PROPERTIES LABELS ${area})
  endif()
endfunction()
