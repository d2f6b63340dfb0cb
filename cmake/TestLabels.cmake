# Every test is named <area>.<what> and carries labels on two axes, so that `ctest -L` selects
# by either:
#   the area it covers   camera, log, fileversion, tool, java, packaging, realstack, docs, style
#                        (its name's first part, and any other area it covers as well: a JVM test
#                        of the log is `java.*` and labelled log too);
#   what it needs        needs-root, needs-jvm, needs-wine, needs-qemu, needs-chroot (what the
#                        machine must give it; without that it skips or cannot run).
# Besides those, a few labels pick the tests a pass or a package build runs or leaves out:
#   threads       it drives the library from several threads at once (the ThreadSanitizer pass);
#   portable      the libraries' own suites, which hold every platform branch (the portable pass);
#   bench         a timing run (left out of the package build);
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

# nembrel_label_suites(TARGET AREA area [PREFIX prefix] [SUITES suite...] [LABELS label...]
#                      [WORKING_DIRECTORY dir] [PROPERTIES name value...])
# Registers the GoogleTest cases of TARGET's suites SUITES (or, with no SUITES, of every suite
# that no earlier call for TARGET named) as tests <PREFIX><Suite>.<Case>, a table's rows as
# <PREFIX><Instance>/<Suite>.<Case>/<row> (the row's name, or its number); PREFIX is "<area>."
# unless given. They are labelled with the area and LABELS. A file's suites go to the area of the
# file: a suite is named after its file (`using LogTrim = CameraTest;`) and named once, in its
# area's call; the last call for a target, with no SUITES, takes the rest.
function(nembrel_label_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "AREA;PREFIX;WORKING_DIRECTORY" "SUITES;LABELS;PROPERTIES")
  if(NOT arg_PREFIX)
    set(arg_PREFIX "${arg_AREA}.")
  endif()
  get_property(taken TARGET ${target} PROPERTY NEMBREL_SUITES_TAKEN)
  # A suite's cases, and a table's rows of it whatever the instance's name.
  set(patterns)
  foreach(suite IN LISTS arg_SUITES)
    list(APPEND patterns "${suite}.*" "*/${suite}.*")
  endforeach()
  if(arg_SUITES)
    string(JOIN ":" filter ${patterns})
    set_property(TARGET ${target} APPEND PROPERTY NEMBREL_SUITES_TAKEN ${patterns})
  elseif(taken)
    string(JOIN ":" filter ${taken})
    set(filter "*-${filter}")
  else()
    set(filter "*")
  endif()
  get_property(count TARGET ${target} PROPERTY NEMBREL_SUITES_CALLS)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(TARGET ${target} PROPERTY NEMBREL_SUITES_CALLS ${count})
  set(list_name "${target}_${count}_TESTS")
  set(directory)
  if(arg_WORKING_DIRECTORY)
    set(directory WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  endif()
  # Names as GoogleTest gives them (--gtest_filter takes them as they are), without the printed
  # parameter, which for a struct is its bytes, pointers included, and so differs between builds.
  gtest_discover_tests(${target} TEST_PREFIX ${arg_PREFIX} TEST_FILTER "${filter}" TEST_LIST ${list_name}
    ${directory} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 30 PROPERTIES ${arg_PROPERTIES})
  # gtest_discover_tests hands PROPERTIES on as a flat list, which would split a list of labels:
  # they are set by a script of our own, read after the one that defines the tests.
  set(labels ${arg_AREA} ${arg_LABELS})
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_${count}_labels.cmake")
  file(WRITE ${script} "foreach(test IN LISTS ${list_name})\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
