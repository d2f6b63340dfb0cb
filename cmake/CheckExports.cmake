# The test of an export list (ExportList.cmake): the symbols the library defines for others
# (nm -D --defined-only) must be the list's, no more and no fewer; and every global symbol of
# default visibility that its object files define must be in the list (else the version script
# hides an export the code meant to make).
#   cmake -DNM=nm -DREADELF=readelf -DLIBRARY=lib.so -DLIST=exports.list -DOBJECTS="a.o|b.o" -P CheckExports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D --defined-only ${LIBRARY} failed: ${err}")
endif()
string(REPLACE "\n" ";" out "${out}")
set(exported "")
foreach(line ${out})
  # "address type name"; the version node the script gives each symbol is no export of its own.
  # AddressSanitizer's indicators of exported globals (__odr_asan.<name>) are instrumentation.
  if(line MATCHES "^[0-9a-fA-F]* +[A-Za-z] +([^ @]+)")
    set(name ${CMAKE_MATCH_1})
    if(NOT name MATCHES "^__odr_asan")
      list(APPEND exported ${name})
    endif()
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
# What the objects define for export: "Num: Value Size Type Bind Vis Ndx Name" lines of
# readelf -s, global, default visibility, defined.
set(meant "")
if(OBJECTS)
  string(REPLACE "|" ";" objects "${OBJECTS}")
  execute_process(COMMAND ${READELF} -sW ${objects} OUTPUT_VARIABLE symtab RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${READELF} -sW of the objects failed: ${err}")
  endif()
  string(REPLACE "\n" ";" symtab "${symtab}")
  foreach(line ${symtab})
    if(line MATCHES "^ *[0-9]+: +[0-9a-fA-F]+ +[0-9]+ +(FUNC|OBJECT|TLS) +GLOBAL +DEFAULT +([0-9]+|COM) +([^ ]+)$")
      set(name ${CMAKE_MATCH_3})
      if(NOT name MATCHES "^__odr_asan")
        list(APPEND meant ${name})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES meant)
endif()
set(unlisted ${meant})
list(REMOVE_ITEM unlisted ${listed})
if(unlisted)
  list(JOIN unlisted "\n  " unlisted)
  message(FATAL_ERROR "${LIBRARY}: the code defines these for export, but ${LIST} does not list them "
    "(the version script hides them):\n  ${unlisted}\nList each export made on purpose; give the others hidden visibility.")
endif()
if(extra OR missing)
  list(JOIN extra "\n  " extra)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "${LIBRARY} does not export what ${LIST} declares.\n"
    "Exported but not declared:\n  ${extra}\nDeclared but not exported:\n  ${missing}\n"
    "An export added or removed on purpose goes into the list.")
endif()
message(STATUS "${LIBRARY}: exports what ${LIST} lists, and its objects define no other export")
