# Run by cpack on the staged files before it packs them (the binaries are already stripped):
# - the compilers' .comment section goes, as Debian's own packages do without it;
# - the jar's entries carry their build times, which strip-nondeterminism sets to
#   SOURCE_DATE_EPOCH, so that a rebuild gives the same bytes.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
find_program(strip_nondeterminism strip-nondeterminism)
foreach(f IN LISTS staged)
  if(IS_SYMLINK "${f}")
    continue()
  endif()
  file(READ "${f}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND ${CPACK_NEMBREL_OBJCOPY} --remove-section=.comment "${f}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "objcopy failed on ${f}")
    endif()
  elseif(f MATCHES "\\.jar$")
    if(NOT strip_nondeterminism)
      message(WARNING "strip-nondeterminism is not installed: ${f} keeps its build times, and the packages are not reproducible")
      continue()
    endif()
    execute_process(COMMAND ${strip_nondeterminism} -t jar -T "$ENV{SOURCE_DATE_EPOCH}" "${f}"
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "strip-nondeterminism failed on ${f}")
    endif()
  endif()
endforeach()
