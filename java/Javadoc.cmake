# API documentation, kept clean: nembrel_javadoc(TARGET TEST PACKAGE) adds the target TARGET,
# which writes PACKAGE's documentation (sources in the calling folder) to <binary folder>/javadoc,
# and the test TEST, which fails on any doclint warning. The host classes' is `javadoc`
# (java.javadoc_clean), the test kit's `testkit_javadoc` (java.testkit_javadoc_clean).
# -notimestamp: the same sources give the same pages (no date in them), for reproducible packages.
# javadoc comes with the JDK that java/CMakeLists.txt found. Jars the sources are compiled
# against follow the package's name.
function(nembrel_javadoc target test package)
  set(classpath)
  if(ARGN)
    string(REPLACE ";" ":" jars "${ARGN}")
    set(classpath -classpath ${jars})
  endif()
  set(command ${Java_JAVADOC_EXECUTABLE} -J-XX:-UsePerfData -Xdoclint:all -Werror -quiet -notimestamp
    -sourcepath ${CMAKE_CURRENT_SOURCE_DIR}:${NEMBREL_JAVA_GENERATED_DIR} ${classpath} ${package})
  add_custom_target(${target}
    COMMAND ${command} -d ${CMAKE_CURRENT_BINARY_DIR}/javadoc
    COMMENT "Writing the API documentation of ${package} to ${CMAKE_CURRENT_BINARY_DIR}/javadoc"
    VERBATIM)
  if(NEMBREL_BUILD_TESTS)
    add_test(NAME ${test} COMMAND ${command} -d ${CMAKE_CURRENT_BINARY_DIR}/javadoc-test)
    set_tests_properties(${test} PROPERTIES LABELS "java;needs-jvm;no-sanitizer" TIMEOUT 120
      FAIL_REGULAR_EXPRESSION "warning")
  endif()
endfunction()
