#!/usr/bin/env bash
# A build with one model more than the table has (CameraModels.cmake here, its expected files in
# expected/), and every test that runs for each model run in it: whatever outside the record and
# its expected files still assumes the table's own models fails here.
#   check_extra_model.sh SOURCE_DIR BUILD_DIR GENERATOR [CMAKE_OPTION...]
set -uo pipefail
src=$1 build=$2 generator=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
model=extra

step() { echo "== $*"; "$@" || { echo "FAIL: $*"; exit 1; }; }

# The folder is kept between runs: a run after a small change rebuilds only what it touched.
step cmake -S "$src" -B "$build" -G "$generator" -DNEMBREL_BUILD_TESTS=ON -DNEMBREL_WERROR=ON \
  -DNEMBREL_EXTRA_MODELS="$here/CameraModels.cmake" "$@" >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
# What the tests over each model need, and no more.
step cmake --build "$build" -j2 --target camera_tests nembrel-camera simcamera sim_open_fails sim_odd_strings \
  Pellimor pellimor_fixtures nembrel_jar camera_host_tests testkit_tests nembrel_testkit_jar NembrelTestKit

# The tests that run for each model of the table: the session's and discovery's rows, the
# connection's and commands' rows, the tool's groups, the udev rule and postinst, the JVM's
# sessions (the host classes, the test kit's Model, the example host).
each='^(camera\.(Models|EachModel)/|tool\.cli_|packaging\.udev_rule$|java\.(camera|testkit|example)_session_)'
# Each of them has the extra model's row or group: none may leave it out.
want=(
  "camera.Models/HostSession.EveryLineReportAndPause/$model"
  "camera.Models/DiscoveryOfEachModel.FoundWithItsOffsetFlagAndLines/$model"
  "camera.EachModel/FixedCodes.AndTheModelsPowerOffReport/$model"
  "camera.EachModel/ModelConnection.UnselectSendsTheReleaseReportAndClosesTheLog/$model"
  "tool.cli_$model" "java.camera_session_$model" "java.testkit_session_$model" "java.example_session_$model"
)
listed=$(ctest --test-dir "$build" -N -R "$each")
failures=0
for t in "${want[@]}"; do
  grep -qF ": $t" <<<"$listed" || { echo "FAIL: no test $t"; failures=$((failures + 1)); }
done
ctest --test-dir "$build" -R "$each" --output-on-failure || failures=$((failures + 1))
[ "$failures" -eq 0 ] || { echo "FAIL: the extra model ($here/CameraModels.cmake)"; exit 1; }
echo "every test over each model passed with the extra model"
