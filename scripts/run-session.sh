#!/usr/bin/env bash
# The main job: the reference Java host (java/example) runs a whole camera session against the
# simulated camera (or a real camera with --real), printing each result, a file's version and
# the log the camera library wrote.
#   scripts/run-session.sh [MODEL] [--real]      (MODEL: a model of cmake/CameraModels.cmake, the first by default)
set -euo pipefail
cd "$(dirname "$0")/.."
# The models' names, from the table of models; the first is the default.
models=$(sed -n 's/^nembrel_camera_model(\([a-z0-9]*\)$/\1/p' cmake/CameraModels.cmake)
model=${models%%[[:space:]]*} real=0
for a in "$@"; do
  case $a in
    --real) real=1 ;;
    *)
      if ! printf '%s\n' $models | grep -qx -- "$a"; then
        echo "usage: $0 [$(echo $models | tr ' ' '|')] [--real]" >&2; exit 2
      fi
      model=$a ;;
  esac
done
scripts/deps.sh --session
build=${BUILD_DIR:-build}
# Only what the session needs (the libraries, the simulated camera and the jar) and the camera
# tool, so that build/tools/nembrel-camera works right after. A first configure leaves the tests
# out (scripts/test-all.sh turns them on in the same folder).
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" >/dev/null
else
  cmake -S . -B "$build" -DNEMBREL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target Nembrel Pellimor simcamera nembrel_jar nembrel-camera >/dev/null
top=$PWD
work=$(mktemp -d /tmp/nembrel-session-XXXXXX)
env=()
if [ "$real" -eq 0 ]; then
  env=(LD_PRELOAD="$top/$build/simulated-camera/libsimcamera.so" SIMCAM="$model")
fi
# A small PE file of version 1.2.3.4 from the tests' fixtures, for the version library.
python3 tests/fileversion/make_fixtures.py "$build/session-fixtures" >/dev/null
versioned="$top/$build/session-fixtures/v1234.dll"
rc=0
(cd "$work" && env "${env[@]}" java -Dnembrel.library="$top/$build/camera/libNembrel.so" \
   -Dpellimor.library="$top/$build/fileversion/libPellimor.so" \
   -jar "$top/$build/java/nembrel.jar" "$versioned") || rc=$?
echo "--- $work/HIDWrapperJ.log"
cat "$work/HIDWrapperJ.log"
exit "$rc"
