#!/usr/bin/env bash
# The packages as a user gets them: `apt-get install ./<the .deb files>` on a clean Debian 12
# (a chroot made with mmdebstrap from the machine's Debian mirror), then the tool's simulated
# session, the example jar, a host of its own that loads both libraries by name and the test
# kit, all with no -D setting and no LD_LIBRARY_PATH. Then what a host's developer does: with
# Debian's Maven (maven-debian-helper) and JUnit 5 (junit5) installed too, `mvn test` of the
# example host project, offline from /usr/share/maven-repo, as an ordinary user and with no
# network at all. Prints the time of each step, the tests' run and our Maven files. Needs root,
# mmdebstrap and the mirror (skipped otherwise).
#   check_apt_chroot.sh BUILD_DIR WORK FIXTURES_DIR
set -uo pipefail
build=$1 work=$2 fixtures=$3
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "skipped: a chroot needs root"; exit 77; }
for tool in mmdebstrap javac; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
root=$work/root
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[$i]}" 2>/dev/null; done
  # Never remove through a mount that is still there (/dev is the machine's own).
  if grep -q " $root/" /proc/mounts; then
    echo "warning: $root still has mounts; left in place"
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT
rm -rf "$work" && mkdir -p "$work/out" || exit 1
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
javac --release 17 -d "$work/classes" "$here/LoadBoth.java" || { echo "FAIL: javac"; exit 1; }
began=$(date +%s) last=$began
# The seconds since the last lap (or the start), in $took.
lap() { local now; now=$(date +%s); took="$((now - last)) s"; last=$now; }

if ! mmdebstrap --variant=apt --quiet bookworm "$root" >"$work/mmdebstrap.log" 2>&1; then
  tail -n 20 "$work/mmdebstrap.log"
  echo "skipped: could not make a Debian 12 chroot (is the mirror reachable?)"; exit 77
fi
mkdir -p "$root/tmp/debs" "$root/tmp/run" &&
  cp "$work"/out/*.deb "$root/tmp/debs/" && cp "$fixtures/v1234.dll" "$root/tmp/run/" &&
  cp "$work/classes/LoadBoth.class" "$here/KitSession.java" "$root/tmp/run/" && cp /etc/resolv.conf "$root/etc/" || exit 1
lap; echo "chroot made: $took"
for m in proc dev; do
  if [ $m = proc ]; then mount -t proc proc "$root/proc"; else mount --bind /dev "$root/dev"; fi &&
    mounted+=("$root/$m") || { echo "FAIL: cannot mount $m"; exit 1; }
done

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# mmdebstrap leaves no package lists behind.
in_root sh -c 'apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/debs/*.deb' >"$work/apt.log" 2>&1 ||
  { tail -n 30 "$work/apt.log"; echo "FAIL: apt-get install"; exit 1; }
lap; echo "installed: $(grep -c '^Setting up' "$work/apt.log") packages with their dependencies ($took)"

out=$(in_root sh -c 'cd /tmp/run && nembrel-camera --simulate=panasonic session' 2>&1) ||
  fail "the session failed: $out"
grep -Eq '^unselect +0' <<<"$out" || fail "the session did not reach the release: $out"
sim=$(in_root sh -c 'ls /usr/lib/*/nembrel/libsimcamera.so')
out=$(in_root sh -c "cd /tmp/run && LD_PRELOAD=$sim SIMCAM=somia java -jar /usr/share/java/nembrel.jar v1234.dll" 2>&1) ||
  fail "java -jar /usr/share/java/nembrel.jar failed: $out"
grep -q '= 1.2.3.4$' <<<"$out" || fail "the example host gave no version: $out"
out=$(in_root sh -c 'cd /tmp/run && java -cp . LoadBoth' 2>&1) || fail "a host's own System.loadLibrary: $out"
echo "$out"
out=$(in_root sh -c 'cd /tmp/run && java -cp /usr/share/java/nembrel.jar:/usr/share/java/nembrel-testkit.jar KitSession.java' 2>&1) ||
  fail "the test kit: $out"
echo "test kit: $out"

# A host's developer: Debian's Maven and JUnit 5, then the example project's tests, offline.
in_root sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q maven-debian-helper junit5' >"$work/apt-maven.log" 2>&1 ||
  { tail -n 30 "$work/apt-maven.log"; echo "FAIL: apt-get install maven-debian-helper junit5"; exit 1; }
lap; echo "installed maven-debian-helper and junit5: $(grep -c '^Setting up' "$work/apt-maven.log") packages ($took)"
echo "our files in /usr/share/maven-repo:"
in_root find /usr/share/maven-repo/org/nembrel -type l -printf '  %p -> %l\n' -o -type f -printf '  %p\n' | sort
# As an ordinary user (nobody) in a copy of its own, with no network: Maven only reads Debian's
# repository, and the example's .mvn/maven.config says --offline and Debian's settings.
in_root sh -c 'mkdir -p /tmp/dev && cp -r /usr/share/doc/libnembrel-testkit-java/examples/host-project /tmp/dev/ &&
  chown -R 65534:65534 /tmp/dev' || fail "cannot copy the example host project"
in_root find /usr/share/maven-repo -printf '%p %s %T@\n' | sort >"$work/repo-before"
unshare --net chroot --userspec=65534:65534 "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/tmp/dev \
  sh -c 'cd /tmp/dev/host-project && mvn -B test' >"$work/mvn.log" 2>&1 || fail "mvn test of the example project"
grep -E '^\[(INFO|WARNING|ERROR)\] Tests run:|BUILD|Total time' "$work/mvn.log"
lap; echo "mvn test: $took"
grep -Eq '^\[INFO\] Tests run: [1-9][0-9]*, Failures: 0, Errors: 0, Skipped: 0$' "$work/mvn.log" ||
  { tail -n 40 "$work/mvn.log"; fail "the example's tests did not all run and pass"; }
in_root find /usr/share/maven-repo -printf '%p %s %T@\n' | sort | cmp -s - "$work/repo-before" ||
  fail "mvn changed /usr/share/maven-repo"
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "apt-get installs the packages on a clean Debian 12, and they work there ($(( $(date +%s) - began )) s in all)"
