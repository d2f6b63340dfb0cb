# The arm64 JVM that a cross build's JNI tests run in: the openjdk-N-jre-headless for arm64 that the
# release's default-jre-headless:arm64 depends on (17 on Debian 12, 21 on Debian 13), downloaded once (apt-get download, the machine's own sources) into <build>/arm64-jvm and unpacked
# there (dpkg-deb -x), never installed. Its C libraries are the machine's arm64 ones (multiarch).
# The tests' `java` (Java_JAVA_EXECUTABLE) becomes a script that runs it under qemu-user; javac and
# jar stay the build machine's. Included by cmake/aarch64-linux-gnu.cmake.
if(DEFINED NEMBREL_BUILD_TESTS AND NOT NEMBREL_BUILD_TESTS)
  return()
endif()
set(jvm_cache ${CMAKE_BINARY_DIR}/arm64-jvm)
set(jvm_root ${jvm_cache}/root)
file(GLOB jvm_java ${jvm_root}/usr/lib/jvm/*/bin/java)
if(NOT jvm_java)
  find_program(NEMBREL_APT_GET apt-get)
  find_program(NEMBREL_DPKG_DEB dpkg-deb)
  if(NOT NEMBREL_APT_GET OR NOT NEMBREL_DPKG_DEB)
    message(FATAL_ERROR "apt-get and dpkg-deb are needed to fetch the arm64 JVM for the tests (or configure with -DNEMBREL_BUILD_TESTS=OFF)")
  endif()
  file(REMOVE_RECURSE ${jvm_cache})
  file(MAKE_DIRECTORY ${jvm_cache}/debs)
  # Which JRE the release has is apt's answer, not a name written here: each release packages
  # one Java version as its default.
  set(hint "is arm64 added with dpkg --add-architecture, and apt-get update run? scripts/deps.sh does both; or configure with -DNEMBREL_BUILD_TESTS=OFF")
  find_program(NEMBREL_APT_CACHE apt-cache)
  execute_process(COMMAND ${NEMBREL_APT_CACHE} depends -q default-jre-headless:arm64
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "Depends: (openjdk-[0-9]+-jre-headless):arm64")
    message(FATAL_ERROR "apt-cache depends default-jre-headless:arm64 names no openjdk-N-jre-headless (${hint}):\n${out}")
  endif()
  set(jre ${CMAKE_MATCH_1}:arm64)
  message(STATUS "Fetching the arm64 JVM for the tests (${jre}) into ${jvm_cache}")
  execute_process(COMMAND ${NEMBREL_APT_GET} download -q ${jre}
    WORKING_DIRECTORY ${jvm_cache}/debs RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(GLOB debs ${jvm_cache}/debs/*.deb)
  if(NOT rc EQUAL 0 OR NOT debs)
    message(FATAL_ERROR "apt-get download ${jre} failed (${hint}):\n${out}")
  endif()
  foreach(deb IN LISTS debs)
    execute_process(COMMAND ${NEMBREL_DPKG_DEB} -x ${deb} ${jvm_root} RESULT_VARIABLE rc ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dpkg-deb -x ${deb} failed: ${out}")
    endif()
  endforeach()
  file(GLOB jvm_java ${jvm_root}/usr/lib/jvm/*/bin/java)
  if(NOT jvm_java)
    message(FATAL_ERROR "no bin/java in the arm64 JVM unpacked into ${jvm_root}")
  endif()
endif()
list(GET jvm_java 0 jvm_java)
# The JVM's links into /etc (its configuration, jvm-arm64.cfg among it) are made to point into the
# unpacked tree, so that it runs without qemu's -L: with -L, qemu looks every absolute path up in
# the tree first, "/" included, and a walk of a path one component at a time from "/" (the log's
# rule) would start there. The C libraries are the machine's own arm64 ones (multiarch).
file(GLOB_RECURSE jvm_links LIST_DIRECTORIES false ${jvm_root}/usr/lib/jvm/*)
foreach(link IN LISTS jvm_links)
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} target)
    if(target MATCHES "^/etc/")
      file(REMOVE ${link})
      file(CREATE_LINK ${jvm_root}${target} ${link} SYMBOLIC)
    endif()
  endif()
endforeach()
set(quoted)
foreach(word ${NEMBREL_QEMU_AARCH64} ${jvm_java})
  string(REPLACE "'" "'\\''" word "${word}")
  string(APPEND quoted " '${word}'")
endforeach()
file(WRITE ${jvm_cache}/tmp/java
  "#!/bin/sh\n# The arm64 JVM of this build tree under qemu-user (cmake/Arm64Jvm.cmake).\n"
  "exec${quoted} \"$@\"\n")
file(COPY ${jvm_cache}/tmp/java DESTINATION ${jvm_cache}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(REMOVE_RECURSE ${jvm_cache}/tmp)
set(Java_JAVA_EXECUTABLE ${jvm_cache}/java CACHE FILEPATH "The JVM the tests run in: arm64, under qemu-user" FORCE)
