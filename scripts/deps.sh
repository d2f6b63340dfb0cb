#!/usr/bin/env bash
# Installs the Debian packages that the build needs, skipping those already there.
#   scripts/deps.sh            everything: the build, every test and the package checks
#   scripts/deps.sh --session  only what building the libraries, the jar and the tool and running
#                              the simulated session need (scripts/run-session.sh)
#   scripts/deps.sh --package  that, and what `cpack -G DEB` needs to make the packages
# Runs apt-get as root, or through sudo; on a machine with everything present it does nothing.
set -euo pipefail

session=(
  cmake g++ make pkg-config
  # The camera library's own hidapi (third_party/hidapi): libudev, and patch for our fixes; the
  # system's hidapi for -DNEMBREL_SYSTEM_HIDAPI=ON and the tests that compare with it.
  libudev-dev patch libhidapi-dev
  openjdk-17-jdk-headless
  python3-minimal
)
# What cpack's Debian generator calls: dpkg-shlibdeps, file, and strip-nondeterminism for the jars;
# junit5, against which the test kit's JUnit 5 extension is compiled.
package=(dpkg-dev file strip-nondeterminism junit5)
tests=(
  ninja-build
  googletest libgtest-dev libbenchmark-dev
  python3 python3-pefile
  locales
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686
  clang libclang-rt-14-dev llvm clang-format
  lintian devscripts mmdebstrap mount
  maven-debian-helper junit5
  qemu-system-x86 busybox-static
  wine wine64 wine32:i386
)
# The arm64 pass: the cross compiler, the arm64 libraries beside the machine's own (multiarch),
# and qemu-user with binfmt_misc to run what it builds (the arm64 JVM is fetched into the build
# tree by cmake/Arm64Jvm.cmake, not installed).
arm64=(
  g++-aarch64-linux-gnu qemu-user-static binfmt-support
  libudev-dev:arm64 libhidapi-dev:arm64 libgtest-dev:arm64 libbenchmark-dev:arm64 libstdc++6:arm64 zlib1g:arm64
)
case ${1:-} in
  --session) packages=("${session[@]}") ;;
  --package) packages=("${session[@]}" "${package[@]}") ;;
  '') packages=("${session[@]}" "${package[@]}" "${tests[@]}" "${arm64[@]}") ;;
  *) echo "usage: $0 [--session|--package]" >&2; exit 2 ;;
esac

missing=() foreign=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
    [[ $p == *:* ]] && foreign+=("${p##*:}")
  fi
done

# The kernel hands arm64 programs to qemu-aarch64-static (binfmt_misc), so that the arm64 tests'
# scripts can start them; after a reboot binfmt_misc may not be mounted again.
arm64_binfmt_on() { grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null; }
[ ${#missing[@]} -eq 0 ] && { [ -n "${1:-}" ] || arm64_binfmt_on; } && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null; then
  SUDO=(sudo)
elif [ ${#missing[@]} -gt 0 ]; then
  echo "missing Debian packages: ${missing[*]}" >&2
  echo "run this script as root (or install sudo) to install them" >&2
  exit 1
else
  echo "warning: binfmt_misc does not hand arm64 programs to qemu; run this script as root to set it up" >&2
  exit 0
fi

[ ${#missing[@]} -gt 0 ] && echo "installing: ${missing[*]}"
for arch in $(printf '%s\n' "${foreign[@]}" | sort -u); do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    "${SUDO[@]}" dpkg --add-architecture "$arch"
  fi
done
export DEBIAN_FRONTEND=noninteractive
[ ${#missing[@]} -gt 0 ] && "${SUDO[@]}" apt-get update -qq
# The 32-bit wine is a nicety for the DLL test: if it cannot be had, that test says so.
core=() optional=()
for p in "${missing[@]}"; do
  case $p in wine*|qemu-system-x86|busybox-static) optional+=("$p") ;; *) core+=("$p") ;; esac
done
if [ ${#core[@]} -gt 0 ]; then
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${core[@]}"
fi
if [ ${#optional[@]} -gt 0 ]; then
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${optional[@]}" ||
    echo "warning: could not install ${optional[*]}; the tests that need them will be skipped" >&2
fi

if [ -z "${1:-}" ] && ! arm64_binfmt_on; then
  [ -e /proc/sys/fs/binfmt_misc/register ] ||
    "${SUDO[@]}" mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || true
  "${SUDO[@]}" update-binfmts --enable qemu-aarch64 || true
  arm64_binfmt_on ||
    echo "warning: binfmt_misc cannot run arm64 programs through qemu; the arm64 tests that start them from scripts fail" >&2
fi
