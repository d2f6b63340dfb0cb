#!/usr/bin/env bash
# The one command that installs what is missing, builds everything and runs every test. Each pass
# is a preset of CMakePresets.json (configure, build, test); which tests a pass leaves out is said
# by the tests' own labels (cmake/TestLabels.cmake), not here:
#   normal    build/: every test, the JVM, wine, qemu and package tests included (the source
#             package built, linted and tested in a clean chroot of Debian 12 and of Debian 13,
#             amd64 and arm64);
#   asan      build-asan/: AddressSanitizer + UndefinedBehaviorSanitizer;
#   tsan      build-tsan/: ThreadSanitizer on the threaded tests;
#   portable  build-portable/ (Ninja): the camera suite and the version reader's unit tests built
#             without O_PATH, OFD record locks, unnamed semaphores and /proc, as macOS builds;
#   arm64     build-arm64/: cross-built for arm64, the tests under qemu-user, the real stack on
#             the arm64 kernel under qemu-system-aarch64.
# NEMBREL_PASSES="tsan arm64" runs the passes named (NEMBREL_PASSES=normal: the normal pass alone,
# its qemu and chroot tests included; `ctest --preset no-vm` in build/ leaves those out).
# Extra arguments go to the first pass's ctest. Every pass runs even when one fails; the exit code
# says whether all passed.
set -euo pipefail
cd "$(dirname "$0")/.."
# The old name promised a quick run and ran the qemu and chroot tests: refused, not ignored, so
# that nobody gets all five passes by surprise.
if [ -n "${NEMBREL_QUICK+set}" ]; then
  echo "NEMBREL_QUICK is gone: NEMBREL_PASSES=normal runs the normal pass alone" >&2
  exit 2
fi
scripts/deps.sh
jobs=$(nproc)
read -r -a passes <<<"${NEMBREL_PASSES:-normal asan tsan portable arm64}"

failed=()
first=1
for pass in "${passes[@]}"; do
  echo "=== $pass ($(date -u +%H:%M:%S))"
  extra=()
  [ "$first" = 1 ] && extra=("$@")
  first=0
  if cmake --preset "$pass" >/dev/null && cmake --build --preset "$pass" -j"$jobs"; then
    ctest --preset "$pass" -j"$jobs" "${extra[@]}" || failed+=("$pass")
  else
    echo "=== $pass: the build failed"
    failed+=("$pass")
  fi
done
echo "=== done ($(date -u +%H:%M:%S))"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed passes: ${failed[*]}"
  exit 1
fi
