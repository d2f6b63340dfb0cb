#!/usr/bin/env bash
# Line and branch coverage of the product code by the normal preset's tests, without those that
# boot a kernel, build in a chroot or run wine: a map of where faults may hide, not a score (no
# target, no pass runs it). The build is the normal preset's in a folder of its own, compiled
# with --coverage; the report lists each file, fewest covered branches first.
#   tests/coverage.sh [BUILD_DIR]       (default: build-coverage/ beside build/)
# Writes BUILD_DIR/coverage-branches.txt and coverage-lines.txt (a table a file), coverage.html
# (each file's lines and branches), and prints the files of least branch coverage. Run it as root for the
# log's rows that place files of other owners (as another user they skip, and what only they
# reach shows as not covered).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-coverage}
command -v gcovr >/dev/null || { echo "gcovr is not installed (package gcovr)"; exit 77; }
cmake --preset normal -B "$build" -DNEMBREL_WERROR=OFF -DCMAKE_BUILD_TYPE=Debug -DNEMBREL_MAP_BUILD_PATHS=OFF \
  -DCMAKE_C_FLAGS="--coverage -fprofile-update=atomic" -DCMAKE_CXX_FLAGS="--coverage -fprofile-update=atomic" \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$build" -j"${JOBS:-2}" >"$build/coverage-build.log"
# Counters of an earlier run would add to this one's.
find "$build" -name '*.gcda' -delete
ctest --test-dir "$build" -j"${JOBS:-2}" -LE 'needs-(qemu|chroot|wine)' -E '^(style|docs)\.' \
  --output-on-failure >"$build/coverage-tests.log" || echo "some tests failed: $build/coverage-tests.log"
cd "$repo"
# Only the product's own code; the generated and third-party code stay out of the map.
filters=(--filter 'camera/' --filter 'fileversion/' --filter 'platform/' --filter 'tools/'
  --filter 'simulated-camera/')
# Counters of code run on several threads at once are updated atomically; a line whose counts
# came out garbled all the same is left out of the map rather than stop it. One pass of gcov
# (coverage.json), then the tables and the pages from it.
gcovr --root "$repo" --object-directory "$build" "${filters[@]}" --exclude-throw-branches \
  --gcov-ignore-parse-errors --exclude-unreachable-branches --json "$build/coverage.json"
gcovr --root "$repo" -a "$build/coverage.json" --txt "$build/coverage-lines.txt" --print-summary
gcovr --root "$repo" -a "$build/coverage.json" --branches --txt "$build/coverage-branches.txt"
gcovr --root "$repo" -a "$build/coverage.json" --html-details "$build/coverage.html"
echo "The rooms of least branch coverage (branches taken of all; lines in $build/coverage-lines.txt):"
awk '$1 != "TOTAL" && $4 ~ /^[0-9]+%$/ { printf "%4d%%  %4d of %4d  %s\n", $4, $3, $2, $1 }' "$build/coverage-branches.txt" |
  sort -n | head -n 15
