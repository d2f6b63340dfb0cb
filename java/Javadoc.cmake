# The host's API documentation: `cmake --build build --target javadoc` writes it to
# build/java/javadoc; the test java.javadoc_clean fails on any doclint warning.
# javadoc comes with the JDK that java/CMakeLists.txt found.
set(javadoc_command ${Java_JAVADOC_EXECUTABLE} -J-XX:-UsePerfData -Xdoclint:all -Werror -quiet
  -sourcepath ${CMAKE_CURRENT_SOURCE_DIR} rizever_client_imaging.cam)
add_custom_target(javadoc
  COMMAND ${javadoc_command} -d ${CMAKE_CURRENT_BINARY_DIR}/javadoc
  COMMENT "Writing the API documentation to ${CMAKE_CURRENT_BINARY_DIR}/javadoc"
  VERBATIM)
if(NEMBREL_BUILD_TESTS)
  add_test(NAME java.javadoc_clean
    COMMAND ${javadoc_command} -d ${CMAKE_CURRENT_BINARY_DIR}/javadoc-test)
  set_tests_properties(java.javadoc_clean PROPERTIES LABELS "jvm;no-sanitizer" TIMEOUT 120
    FAIL_REGULAR_EXPRESSION "warning")
endif()
