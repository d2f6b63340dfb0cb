# The test of an export list (ExportList.cmake): the symbols the library defines for others
# (nm -D --defined-only) must be the list's, no more and no fewer.
#   cmake -DNM=nm -DLIBRARY=lib.so -DLIST=exports.list -P CheckExports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D --defined-only ${LIBRARY} failed: ${err}")
endif()
string(REPLACE "\n" ";" out "${out}")
set(exported "")
foreach(line ${out})
  # "address type name"; the version node the script gives each symbol is no export of its own.
  if(line MATCHES "^[0-9a-fA-F]* +[A-Za-z] +([^ @]+)")
    list(APPEND exported ${CMAKE_MATCH_1})
  endif()
endforeach()
file(STRINGS ${LIST} lines)
set(listed "")
foreach(line ${lines})
  string(STRIP "${line}" line)
  if(NOT line STREQUAL "" AND NOT line MATCHES "^#")
    list(APPEND listed ${line})
  endif()
endforeach()
set(extra ${exported})
list(REMOVE_ITEM extra ${listed})
set(missing ${listed})
list(REMOVE_ITEM missing ${exported})
if(extra OR missing)
  list(JOIN extra "\n  " extra)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "${LIBRARY} does not export what ${LIST} declares.\n"
    "Exported but not declared:\n  ${extra}\nDeclared but not exported:\n  ${missing}\n"
    "An export added or removed on purpose goes into the list.")
endif()
list(LENGTH listed n)
message(STATUS "${LIBRARY}: exports the ${n} symbols of ${LIST}")
