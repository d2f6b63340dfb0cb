#!/usr/bin/env bash
# A copy of nembrel-camera in a private folder inside a folder that everybody may write, where
# another user has left libraries in every place a tool might look for them relative to itself:
# none of them runs, for any command, and the tool either works with its own libraries or says
# which one it lacks. Then the tool under folders named 'my tools' and 'my:tools' beside another
# user's file 'my' (what a loader list split at blanks or colons would load): --simulate works
# and loads nothing of that user's.
#   check_planted.sh TOOL PLANTED_LIB FIXTURES_DIR WORK
# Needs root (to plant as another user, uid 65534); skipped otherwise (exit 77).
set -uo pipefail
tool=$1 planted=$2 fixtures=$3 work=$4
if [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; then
  echo "skipped: planting as another user needs root and setpriv"; exit 77
fi
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
as_other=(setpriv --reuid=65534 --regid=65534 --clear-groups)
rm -rf "$work" && mkdir -p "$work/shared" "$work/run" && chmod 0755 "$work" && chmod 0777 "$work/shared" || exit 1
export NEMBREL_PLANTED_MARKER=$work/marker
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
"${as_other[@]}" test -r "$planted" || { echo "skipped: uid 65534 cannot read $planted"; exit 77; }

# The other user's libraries: above the tool's folder, in every place a tool or its run path
# relative to itself ever looked, and beside the tool.
mine=$work/shared/mine
mkdir -m 0700 "$mine" && cp "$tool" "$mine/nembrel-camera" || exit 1
copy=$mine/nembrel-camera
for dir in camera fileversion simulated-camera lib "lib/$multiarch" "lib/$multiarch/jni" "lib/$multiarch/nembrel" \
           lib/jni lib/nembrel lib64; do
  for lib in libNembrel.so libPellimor.so libsimcamera.so libnembrel-hidapi-hidraw.so.0 libhidapi-hidraw.so.0 \
             libhidapi-libusb.so.0; do
    "${as_other[@]}" sh -c 'mkdir -p "$1" && cp "$2" "$1/$3"' - "$work/shared/$dir" "$planted" "$lib" ||
      fail "could not plant $dir/$lib"
  done
done
for lib in libNembrel.so libPellimor.so libsimcamera.so libnembrel-hidapi-hidraw.so.0 libhidapi-hidraw.so.0; do
  cp "$planted" "$mine/$lib" && chown 65534:65534 "$mine/$lib"
done

# check RC 'PATTERN|...' -- COMMAND...: its exit code, a line of its output matching each
# pattern, and no planted code run.
check() {
  local rc=$1 patterns=$2; shift 3
  local out got
  out=$(cd "$work/run" && "$@" 2>&1); got=$?
  [ "$got" -eq "$rc" ] || { fail "($*): exit code $got, expected $rc"; echo "$out" | sed 's/^/    /'; }
  local IFS='|' p
  for p in $patterns; do
    grep -Eq -- "$p" <<<"$out" || { fail "($*): no line matches '$p'"; echo "$out" | sed 's/^/    /'; }
  done
  if [ -e "$NEMBREL_PLANTED_MARKER" ]; then
    fail "($*): the other user's library ran"; rm -f "$NEMBREL_PLANTED_MARKER"
  fi
}

# Whether the libraries the tool was built to load are there (the build tree's, or installed).
camera=$("$copy" --version | sed -n 's/^camera library: *//p')
simulator=$("$copy" --version | sed -n 's/^simulated camera: *//p')
check 0 "^Usage: nembrel-camera" -- "$copy" --help
check 0 "^nembrel-camera [0-9]" -- "$copy" --version
if [ -f "$camera" ]; then
  echo "the tool's libraries are there ($camera): it works with them"
  check 0 "^unselect +0|^log: $work/run/HIDWrapperJ.log$" -- "$copy" --simulate=somia session
  check 0 "^1\.2\.3\.4$" -- "$copy" version "$fixtures/v1234.dll"
  # The real HID layer: whatever it has, no camera here or one; never planted code.
  out=$(cd "$work/run" && "$copy" status 2>&1); rc=$?
  case $rc in 0|3|4) ;; *) fail "status: exit code $rc"; echo "$out" | sed 's/^/    /' ;; esac
  [ -e "$NEMBREL_PLANTED_MARKER" ] && { fail "status: the other user's library ran"; rm -f "$NEMBREL_PLANTED_MARKER"; }
  # -v names the files really loaded: the tool's own.
  check 0 "^nembrel-camera: loaded the camera library, $camera$|^nembrel-camera: loaded the simulated camera, $simulator$|^nembrel-camera: the HID functions are those of $simulator$" \
    -- "$copy" -v --simulate=panasonic status
else
  echo "the tool's libraries are not there ($camera): it says which one it lacks"
  check 1 "^nembrel-camera: the camera library could not be loaded from $camera: " -- "$copy" status
  check 5 "^nembrel-camera: the simulated camera could not be loaded from $simulator: " -- "$copy" --simulate=somia session
  check 1 "^nembrel-camera: the version library could not be loaded from " -- "$copy" version "$fixtures/v1234.dll"
fi
# Named on purpose, another user's library is still refused, and so is one in a folder that
# others may write.
check 1 "could not be loaded from $work/shared/camera/libNembrel.so: $work/shared may be written by other users \(mode 777\)" \
  -- "$copy" --camera-library="$work/shared/camera/libNembrel.so" status
owned=$work/owned && mkdir -m 0755 "$owned" && cp "$planted" "$owned/libNembrel.so" && chown 65534:65534 "$owned/libNembrel.so"
check 1 "could not be loaded from $owned/libNembrel.so: $owned/libNembrel.so belongs to another user \(uid 65534\)" \
  -- "$copy" --camera-library="$owned/libNembrel.so" status
check 5 "could not be loaded from $mine/libsimcamera.so: $work/shared may be written by other users" \
  -- "$copy" --simulated-camera="$mine/libsimcamera.so" --simulate=somia session
[ -e "$work/run/HIDWrapperJ.log" ] && [ ! -f "$camera" ] && fail "a log was opened without the camera library"

# 'my tools' and 'my:tools' in a folder like /tmp (sticky, everybody may write) where another
# user has a file 'my': the tool and its libraries laid out there as in the build tree.
if [ -f "$simulator" ]; then
  sticky=$work/sticky
  version=$("$copy" --version | sed -n 's/^version library: *//p')
  mkdir -m 1777 "$sticky" && "${as_other[@]}" cp "$planted" "$sticky/my" || fail "could not plant $sticky/my"
  for dir in "my tools" "my:tools"; do
    tree=$sticky/$dir
    mkdir -p "$tree/bin" "$tree/camera" "$tree/fileversion" "$tree/simulated-camera" &&
      cp "$tool" "$tree/bin/nembrel-camera" && cp "$camera" "$tree/camera/" && cp "$version" "$tree/fileversion/" &&
      cp "$simulator" "$tree/simulated-camera/libsimcamera.so" || fail "could not lay out $tree"
    check 0 "^\(simulated somia camera\)|^unselect +0" -- "$tree/bin/nembrel-camera" --simulate=somia session
    check 0 "^\(simulated panasonic camera\)|^unselect +0|^nembrel-camera: loaded the simulated camera, $tree/simulated-camera/libsimcamera.so$" \
      -- "$tree/bin/nembrel-camera" -v --simulated-camera="$tree/simulated-camera/libsimcamera.so" --simulate=panasonic session
  done
fi
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "no planted library ran"
