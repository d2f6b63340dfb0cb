#!/usr/bin/env bash
# The generated postinst over a USB device list that changes while it scans: a device whose
# idProduct cannot be read (it went between the test and the read) is skipped, the cameras on
# either side of it still get their trigger, and the script exits 0, so dpkg configures the
# package. It runs over a fake /sys and /run in a private mount namespace with a udevadm of
# its own: the machine's udev and devices are untouched.
#   check_postinst_scan.sh POSTINST VENDOR:PRODUCT...   (exit 77: no mount namespace here)
set -uo pipefail
postinst=$1; shift
if [ "${NEMBREL_IN_NAMESPACE:-}" != 1 ]; then
  for how in "-m" "-r -m"; do
    # shellcheck disable=SC2086
    if unshare $how --propagation private true 2>/dev/null; then
      # shellcheck disable=SC2086
      exec env NEMBREL_IN_NAMESPACE=1 unshare $how --propagation private "$0" "$postinst" "$@"
    fi
  done
  echo "SKIP: no private mount namespace here (unshare -m needs root or user namespaces)"
  exit 77
fi

work=$(mktemp -d) || exit 1
mount -t tmpfs none /sys || { echo "FAIL: cannot put a tmpfs over /sys"; exit 1; }
mount -t tmpfs none /run || { echo "FAIL: cannot put a tmpfs over /run"; exit 1; }
mkdir -p /run/udev /sys/bus/usb/devices "$work/bin"
cat >"$work/bin/udevadm" <<SCRIPT
#!/bin/sh
echo "\$*" >>"$work/udevadm.calls"
SCRIPT
chmod +x "$work/bin/udevadm"

device() { # name vendor product: a USB device; product "-" for one whose idProduct cannot be read
  local d=/sys/bus/usb/devices/$1
  mkdir -p "$d" && echo "$2" >"$d/idVendor" || return 1
  if [ "$3" = - ]; then
    mkdir "$d/idProduct" # readable by the test, but no read of it gives a text
  else
    echo "$3" >"$d/idProduct"
  fi
}
first=${1%%:*}; first_product=${1#*:}
last=${!#}; last_vendor=${last%%:*}; last_product=${last#*:}
device 1-1 "$first" "$first_product"
device 1-2 046d - # gone while the scan ran
device 1-3 046d c52b
device 2-1 "$last_vendor" "$last_product"

out=$(PATH="$work/bin:$PATH" "$postinst" configure 2>&1); rc=$?
failures=0
if [ "$rc" -ne 0 ]; then
  echo "FAIL: postinst exited $rc over an unreadable device"; echo "$out" | sed 's/^/    /'
  failures=$((failures + 1))
fi
for dev in 1-1 2-1; do
  if ! grep -qx -- "trigger --action=change --parent-match=/sys/bus/usb/devices/$dev" "$work/udevadm.calls"; then
    echo "FAIL: no trigger for the camera $dev"; failures=$((failures + 1))
  fi
done
if grep -q -- "devices/1-[23]" "$work/udevadm.calls"; then
  echo "FAIL: a device that is no camera got a trigger"; failures=$((failures + 1))
fi
sed 's/^/udevadm /' "$work/udevadm.calls"
rm -rf "$work"
[ "$failures" -eq 0 ] && echo "postinst: exit 0, the unreadable device skipped, both cameras triggered"
exit $((failures > 0))
