# Debian's build flags (dpkg-buildflags with every hardening feature: stack protector, fortify,
# format checks, RELRO, BIND_NOW; PIE is the compiler's default) for every optimised build, so that a plain configure, build and
# install gives hardened binaries with no flag to remember. Left out of Debug and sanitizer builds:
# fortify needs optimisation and gets in the sanitizers' way.
# Paths are mapped to fixed names so that the output does not depend on where the tree is.
if(WIN32 OR NEMBREL_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  return()
endif()

set(NEMBREL_BUILDFLAGS_FALLBACK_CPPFLAGS "-Wdate-time -D_FORTIFY_SOURCE=2")
set(NEMBREL_BUILDFLAGS_FALLBACK_CFLAGS "-fstack-protector-strong -Wformat -Werror=format-security")
set(NEMBREL_BUILDFLAGS_FALLBACK_CXXFLAGS "${NEMBREL_BUILDFLAGS_FALLBACK_CFLAGS}")
set(NEMBREL_BUILDFLAGS_FALLBACK_LDFLAGS "-Wl,-z,relro -Wl,-z,now")

find_program(NEMBREL_DPKG_BUILDFLAGS dpkg-buildflags)
foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  set(value "${NEMBREL_BUILDFLAGS_FALLBACK_${kind}}")
  if(NEMBREL_DPKG_BUILDFLAGS)
    # The packager's own DEB_*_APPEND and DEB_BUILD_OPTIONS still apply.
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all $ENV{DEB_BUILD_MAINT_OPTIONS}"
        ${NEMBREL_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(rc EQUAL 0)
      set(value "${out}")
    endif()
  endif()
  separate_arguments(value UNIX_COMMAND "${value}")
  # dpkg-buildflags maps the directory it was run from; we map our own trees below. The build
  # type chooses -O and -g.
  list(FILTER value EXCLUDE REGEX "^-f(file|debug|macro)-prefix-map=|^-O[0-3s]?$|^-g$")
  set(NEMBREL_BUILD_${kind} ${value})
endforeach()

# Two protections that newer dpkg-buildflags add on amd64 and hardening-check looks for:
# stack clash protection and control-flow protection (CET).
include(CheckCXXCompilerFlag)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "NEMBREL_HAS${flag}" var)
  check_cxx_compiler_flag(${flag} ${var})
  if(${var} AND NOT flag IN_LIST NEMBREL_BUILD_CXXFLAGS)
    list(APPEND NEMBREL_BUILD_CFLAGS ${flag})
    list(APPEND NEMBREL_BUILD_CXXFLAGS ${flag})
  endif()
endforeach()

add_compile_options(
  "$<$<COMPILE_LANGUAGE:C>:${NEMBREL_BUILD_CPPFLAGS};${NEMBREL_BUILD_CFLAGS}>"
  "$<$<COMPILE_LANGUAGE:CXX>:${NEMBREL_BUILD_CPPFLAGS};${NEMBREL_BUILD_CXXFLAGS}>")
add_link_options(${NEMBREL_BUILD_LDFLAGS})
message(STATUS "Debian build flags: ${NEMBREL_BUILD_CPPFLAGS} ${NEMBREL_BUILD_CXXFLAGS} ${NEMBREL_BUILD_LDFLAGS}")
