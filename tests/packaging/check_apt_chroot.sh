#!/usr/bin/env bash
# The packages as a user gets them: `apt-get install ./<the .deb files>` on a clean Debian 12
# (a chroot made with mmdebstrap from the machine's Debian mirror), then the tool's simulated
# session, the example jar and a host of its own that loads both libraries by name, all with no
# -D setting and no LD_LIBRARY_PATH. Needs root, mmdebstrap and the mirror (skipped otherwise).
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

if ! mmdebstrap --variant=apt --quiet bookworm "$root" >"$work/mmdebstrap.log" 2>&1; then
  tail -n 20 "$work/mmdebstrap.log"
  echo "skipped: could not make a Debian 12 chroot (is the mirror reachable?)"; exit 77
fi
mkdir -p "$root/tmp/debs" "$root/tmp/run" &&
  cp "$work"/out/*.deb "$root/tmp/debs/" && cp "$fixtures/v1234.dll" "$root/tmp/run/" &&
  cp "$work/classes/LoadBoth.class" "$root/tmp/run/" && cp /etc/resolv.conf "$root/etc/" || exit 1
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
echo "installed: $(grep -c '^Setting up' "$work/apt.log") packages with their dependencies"

out=$(in_root sh -c 'cd /tmp/run && nembrel-camera --simulate=panasonic session' 2>&1) ||
  fail "the session failed: $out"
grep -Eq '^unselect +0' <<<"$out" || fail "the session did not reach the release: $out"
sim=$(in_root sh -c 'ls /usr/lib/*/nembrel/libsimcamera.so')
out=$(in_root sh -c "cd /tmp/run && LD_PRELOAD=$sim SIMCAM=somia java -jar /usr/share/java/nembrel.jar v1234.dll" 2>&1) ||
  fail "java -jar /usr/share/java/nembrel.jar failed: $out"
grep -q '= 1.2.3.4$' <<<"$out" || fail "the example host gave no version: $out"
out=$(in_root sh -c 'cd /tmp/run && java -cp . LoadBoth' 2>&1) || fail "a host's own System.loadLibrary: $out"
echo "$out"
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "apt-get installs the packages on a clean Debian 12, and they work there"
