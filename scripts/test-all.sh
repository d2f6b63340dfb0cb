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
# The normal pass's package checks in clean chroots (label needs-chroot) run in the background
# beside the passes after it; their output comes at the end. Extra arguments go to the first
# pass's ctest. Every pass runs even when one fails; the exit code says whether all passed.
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
chroot_pid=
# An interrupted run stops the package checks too (their own traps unmount what they mounted).
trap '[ -z "$chroot_pid" ] || kill "$chroot_pid" 2>/dev/null || true' EXIT
for pass in "${passes[@]}"; do
  echo "=== $pass ($(date -u +%H:%M:%S))"
  extra=()
  [ "$first" = 1 ] && extra=("$@")
  first=0
  if ! { cmake --preset "$pass" >/dev/null && cmake --build --preset "$pass" -j"$jobs"; }; then
    echo "=== $pass: the build failed"
    failed+=("$pass")
    continue
  fi
  if [ "$pass" = normal ]; then
    # The package checks in clean chroots (minutes each, much of it waiting on apt, dpkg and
    # lintian on one core) run beside the rest of the normal pass and the later passes. From
    # their own folder of the build tree, so that the two ctest runs keep their logs apart.
    ctest --test-dir build/tests/packaging -L needs-chroot -j"$jobs" --output-on-failure "${extra[@]}" \
      >build/chroot-checks.log 2>&1 &
    chroot_pid=$!
    ctest --preset normal -j"$jobs" -LE needs-chroot "${extra[@]}" || failed+=("$pass")
  else
    ctest --preset "$pass" -j"$jobs" "${extra[@]}" || failed+=("$pass")
  fi
done
if [ -n "$chroot_pid" ]; then
  echo "=== normal: the package checks in clean chroots ($(date -u +%H:%M:%S))"
  wait "$chroot_pid" || failed+=("normal (package checks in chroots)")
  cat build/chroot-checks.log
fi
echo "=== done ($(date -u +%H:%M:%S))"
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed passes: ${failed[*]}"
  exit 1
fi
