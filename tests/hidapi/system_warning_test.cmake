# A build on the system's hidapi (-DNEMBREL_SYSTEM_HIDAPI=ON) warns at configure time with each
# fault of the release that ships that hidapi, by function, and of a version no release in the
# table ships, that it has not been measured. The system's hidapi is the machine's library under
# a pkg-config file that gives the version of each row.
#   cmake -DSOURCE=<source tree> -DWORK=<folder> -P system_warning_test.cmake
cmake_minimum_required(VERSION 3.16)
# version | what the warning must say (texts separated by &) | what it must not say
set(rows
  "0.13.1|Debian 12 (bookworm)&hid_enumerate hands the uevent&hid_open_path writes its error text|"
  "0.14.0|Debian 13 (trixie)&hid_enumerate hands the uevent|hid_open_path"
  "0.15.0|has not been measured|Debian")
execute_process(COMMAND pkg-config --variable=libdir hidapi-hidraw OUTPUT_VARIABLE libdir
  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS ${libdir})
  message(FATAL_ERROR "no hidapi-hidraw for pkg-config on this machine (libhidapi-dev)")
endif()
set(failed 0)
foreach(row IN LISTS rows)
  if(NOT row MATCHES "^([^|]+)\\|([^|]+)\\|([^|]*)$")
    message(FATAL_ERROR "not a row: ${row}")
  endif()
  set(version ${CMAKE_MATCH_1})
  string(REPLACE "&" ";" must "${CMAKE_MATCH_2}")
  set(mustNot "${CMAKE_MATCH_3}")
  set(dir ${WORK}/system-hidapi-${version})
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/pc/hidapi-hidraw.pc "libdir=${libdir}\nName: hidapi-hidraw\nDescription: the machine's hidapi as ${version}\n"
    "Version: ${version}\nLibs: -L\${libdir} -lhidapi-hidraw\nCflags:\n")
  set(ENV{PKG_CONFIG_PATH} ${dir}/pc)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/tests/hidapi/system-build -B ${dir}/build
      -DNEMBREL_SOURCE=${SOURCE}
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc)
  # CMake wraps a warning's text at its own width: compare with the blanks made one.
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  set(bad)
  if(NOT rc EQUAL 0)
    set(bad "configure failed")
  elseif(NOT flat MATCHES "NEMBREL_SYSTEM_HIDAPI: the system's hidapi is ${version}")
    set(bad "no warning for hidapi ${version}")
  endif()
  foreach(text IN LISTS must)
    string(FIND "${flat}" "${text}" at)
    if(at EQUAL -1)
      string(APPEND bad " does not say '${text}';")
    endif()
  endforeach()
  if(mustNot)
    string(FIND "${flat}" "${mustNot}" at)
    if(NOT at EQUAL -1)
      string(APPEND bad " says '${mustNot}';")
    endif()
  endif()
  if(bad)
    message("FAIL: hidapi ${version}: ${bad}\n${out}")
    set(failed 1)
  else()
    message("hidapi ${version}: warned as expected")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the configure warning of a build on the system's hidapi is not as expected")
endif()
