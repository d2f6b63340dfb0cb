#!/usr/bin/env bash
# The example host project (java/example/host-project) built and tested by Maven, offline, from
# Debian's Maven repository with this build's jars and Maven metadata beside it, staged the way
# the packages install them: what the chroot test does with the packages, without building
# them. The build tree's libraries are named by properties, as the installed ones need not be.
# Needs maven-debian-helper, libmaven-clean-plugin-java and junit5 (skipped otherwise).
#   check_maven_example.sh BUILD_DIR WORK PROJECT_DIR CAMERA_LIB TESTKIT_LIB SIMCAMERA_LIB
set -uo pipefail
build=$1 work=$2 project=$3 camera=$4 kit=$5 sim=$6
debian_repo=/usr/share/maven-repo
command -v mvn >/dev/null || { echo "skipped: mvn is not installed (maven-debian-helper)"; exit 77; }
for need in /etc/maven/settings-debian.xml "$debian_repo/org/junit/jupiter/junit-jupiter/debian" \
            "$debian_repo/org/apache/maven/plugins/maven-surefire-plugin/2.12.4" \
            "$debian_repo/org/apache/maven/plugins/maven-clean-plugin/2.5"; do
  [ -e "$need" ] || { echo "skipped: no $need (install maven-debian-helper, libmaven-clean-plugin-java and junit5)"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work/repo/org" || exit 1
for component in java testkit; do
  DESTDIR="$work/stage" cmake --install "$build" --prefix /usr --component "$component" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "FAIL: cmake --install --component $component"; exit 1; }
done
# Debian's repository, read only, through links to each of its folders; ours for org/nembrel.
for entry in "$debian_repo"/*; do [ "${entry##*/}" = org ] || ln -s "$entry" "$work/repo/"; done
for entry in "$debian_repo"/org/*; do [ "${entry##*/}" = nembrel ] || ln -s "$entry" "$work/repo/org/"; done
ln -s "$work/stage/usr/share/maven-repo/org/nembrel" "$work/repo/org/nembrel" || exit 1
cp -r "$project" "$work/project" && rm -rf "$work/project/target" || exit 1
touch "$work/started"
start=$(date +%s%N)
(cd "$work/project" && mvn -B -Dmaven.repo.local="$work/repo" \
  "-DargLine=-Dnembrel.library=$camera -Dnembrel.testkit.library=$kit -Dnembrel.testkit.simcamera=$sim" clean test) \
  >"$work/mvn.log" 2>&1
rc=$?
ms=$((($(date +%s%N) - start) / 1000000))
grep -E '^\[(INFO|WARNING|ERROR)\] Tests run:|BUILD' "$work/mvn.log"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ "$rc" -eq 0 ] && grep -q '^\[INFO\] BUILD SUCCESS' "$work/mvn.log" ||
  { tail -n 40 "$work/mvn.log"; fail "mvn clean test (exit $rc)"; }
grep -Eq '^\[INFO\] Tests run: [1-9][0-9]*, Failures: 0, Errors: 0, Skipped: 0$' "$work/mvn.log" ||
  fail "the example's tests did not all run and pass"
written=$(find "$debian_repo" -newer "$work/started" | head -n 5)
[ -z "$written" ] || fail "Maven wrote into Debian's repository: $written"
[ "$failures" -eq 0 ] || exit 1
echo "mvn clean test of the example host project: green in $((ms / 1000)).$(printf %03d $((ms % 1000))) s"
