# Cross build for 64-bit ARM Linux (Debian's arm64) on an amd64 Debian 12 machine:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DNEMBREL_BUILD_TESTS=ON
#   cmake --build build-arm64 && ctest --test-dir build-arm64
# (The arm64 packages are dpkg-buildpackage -aarm64's: docs/packaging.md.)
# What it needs, all from Debian and installed by scripts/deps.sh: the cross compiler
# (g++-aarch64-linux-gnu), the arm64 libraries beside the machine's own (multiarch: hidapi,
# GoogleTest, Google Benchmark and the C++ runtime, in /usr/lib/aarch64-linux-gnu), and
# qemu-user-static, which runs the tests. The arm64 JVM for the JNI tests is not installed on the
# machine (its java would compete with the machine's own for /usr/bin/java): its packages are
# downloaded once into the build tree (arm64-jvm/) and unpacked there.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(NEMBREL_CROSS_TRIPLET aarch64-linux-gnu)

find_program(NEMBREL_CROSS_GCC ${NEMBREL_CROSS_TRIPLET}-gcc)
find_program(NEMBREL_CROSS_GXX ${NEMBREL_CROSS_TRIPLET}-g++)
if(NOT NEMBREL_CROSS_GCC OR NOT NEMBREL_CROSS_GXX)
  message(FATAL_ERROR "${NEMBREL_CROSS_TRIPLET}-g++ not found: install g++-aarch64-linux-gnu (scripts/deps.sh does)")
endif()
set(CMAKE_C_COMPILER ${NEMBREL_CROSS_GCC})
set(CMAKE_CXX_COMPILER ${NEMBREL_CROSS_GXX})

# Multiarch: the arm64 libraries live in the machine's own tree, in their own folders; the compiler
# knows them. Programs (java, python3, the mingw tools) are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_LIBRARY_ARCHITECTURE ${NEMBREL_CROSS_TRIPLET})
# pkg-config reads only the arm64 files (and the architecture-free ones).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${NEMBREL_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
if(NOT EXISTS /usr/lib/${NEMBREL_CROSS_TRIPLET}/pkgconfig/hidapi-hidraw.pc)
  message(FATAL_ERROR "hidapi for arm64 is not installed: dpkg --add-architecture arm64, apt-get update, apt-get install libhidapi-dev:arm64 (scripts/deps.sh does)")
endif()

# The tests run under qemu-user. With binfmt_misc set up for arm64 (scripts/deps.sh does, as
# root) the scripts among them can also start arm64 programs directly, as the tool does when it
# runs itself again.
find_program(NEMBREL_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(NEMBREL_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NEMBREL_QEMU_AARCH64})
endif()

# Once per build tree, not for CMake's own trial builds.
get_property(nembrel_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT nembrel_in_try_compile)
  if(NOT NEMBREL_QEMU_AARCH64)
    message(WARNING "qemu-aarch64-static not found (package qemu-user-static): the tests cannot run")
  elseif(NOT EXISTS /proc/sys/fs/binfmt_misc/qemu-aarch64)
    message(WARNING "binfmt_misc has no arm64 entry: the tests that start arm64 programs from a script fail with 'Exec format error' (scripts/deps.sh sets it up as root)")
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/Arm64Jvm.cmake)
endif()
