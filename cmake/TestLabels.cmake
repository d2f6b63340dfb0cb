# Where a test cannot run is said where it is defined, by one of two labels:
#   no-sanitizer  it runs a program that a sanitizer build cannot instrument or hand its runtime to
#                 (a JVM, wine, a booted kernel), or one that builds or measures on its own terms
#                 (the fuzzer, the packages, the benchmarks' timings);
#   native-only   it needs the build machine to be what the build is for: it runs Windows DLLs
#                 under the machine's wine, boots the machine's kernel, fuzzes with the machine's
#                 clang, or installs the packages on the machine.
# nembrel_disable_tests_by_label(), called at the end of a folder's CMakeLists.txt, marks that
# folder's tests DISABLED in a build where their label says they cannot run (a sanitizer build, a
# cross build), so that a plain `ctest` there leaves them out and lists them as not run.
function(nembrel_disable_tests_by_label)
  set(cannot_run)
  if(NEMBREL_SANITIZE)
    list(APPEND cannot_run no-sanitizer)
  endif()
  if(CMAKE_CROSSCOMPILING)
    list(APPEND cannot_run native-only)
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} LABELS labels)
    foreach(label IN LISTS cannot_run)
      if(label IN_LIST labels)
        set_tests_properties(${test} PROPERTIES DISABLED TRUE)
      endif()
    endforeach()
  endforeach()
endfunction()
