#!/usr/bin/env bash
# The camera library on the real Linux HID stack: builds an initramfs with busybox, the HID and
# USB gadget modules of Debian's kernel, the two cameras (virtual-camera on /dev/uhid,
# gadget-camera as a USB HID gadget on the dummy host controller), realstack-driver (with the
# shared libraries it needs: libNembrel.so, the real hidapi-hidraw, libudev, ...) and
# nembrel-camera built on hidapi's libusb backend, boots that kernel under qemu's software
# emulation and reads one PASS/FAIL line per case from its console.
#
#   run-realstack.sh --work DIR [--cache DIR] --camera VIRTUAL_CAMERA --gadget GADGET_CAMERA
#                    --driver REALSTACK_DRIVER [--libusb-tool TOOL]
#                    [--cases "A B" | --scripts "S T" | --except-scripts "S T"]
#                    [--env "NAME=VALUE ..."] [--limit SECONDS]
#
# The cases are those of realstack/cases: all of them, those --cases names, or those whose
# script --scripts names or --except-scripts does not; the image gets the list and the expected
# logs of tests/camera/expected for the driver.
# --env sets the driver's settings in the guest (REALSTACK_SEED, REALSTACK_SOAK_CYCLES,
# REALSTACK_SOAK_PAUSES); --limit gives qemu that many seconds instead of what the cases chosen
# take in the test.
# DIR keeps the image and the console log, and the downloaded kernel package (reused) in
# DIR/cache unless --cache names another folder.
# Exit codes: 0 every case passed, 1 a case failed or the guest did not finish, 77 skipped
# (no qemu, no static busybox, or no kernel package to be had).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
case_list=$here/cases
expected=$here/../tests/camera/expected
work= cache= camera= gadget= driver= libusb_tool= guest_env= limit=
cases=$(awk '!/^#/ && NF { print $1 }' "$case_list")
# The cases of the list whose script is ($1 = 1) or is not ($1 = 0) one of the words in $2.
cases_by_script() {
  awk -v want="$1" -v scripts=" $2 " '!/^#/ && NF { named = index(scripts, " " $4 " ") > 0; if (named == want) print $1 }' "$case_list"
}
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --camera) camera=$2; shift 2 ;;
    --gadget) gadget=$2; shift 2 ;;
    --driver) driver=$2; shift 2 ;;
    --libusb-tool) libusb_tool=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    --scripts) cases=$(cases_by_script 1 "$2"); shift 2 ;;
    --except-scripts) cases=$(cases_by_script 0 "$2"); shift 2 ;;
    --env) guest_env=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
cases=$(echo $cases)
[ -n "$work" ] && [ -x "$camera" ] && [ -x "$gadget" ] && [ -x "$driver" ] ||
  { echo "usage: $0 --work DIR --camera BIN --gadget BIN --driver BIN [--libusb-tool BIN] [--cases LIST | --scripts LIST | --except-scripts LIST] [--env \"NAME=VALUE ...\"] [--limit SECONDS]" >&2; exit 2; }
[ -n "$cases" ] || { echo "no case of $case_list chosen" >&2; exit 2; }
for e in $guest_env; do
  [[ $e =~ ^REALSTACK_[A-Z_]+=[A-Za-z0-9]+$ ]] || { echo "--env: not a REALSTACK_NAME=value word: $e" >&2; exit 2; }
done
[[ -z $limit || $limit =~ ^[0-9]+$ ]] || { echo "--limit: not a number of seconds: $limit" >&2; exit 2; }

skip() { echo "SKIPPED: $*"; exit 77; }

qemu=$(command -v qemu-system-x86_64 || true)
[ -n "$qemu" ] || skip "qemu-system-x86_64 not installed (Debian package qemu-system-x86)"
busybox=$(command -v busybox || true)
[ -n "$busybox" ] || skip "busybox not installed (Debian package busybox-static)"
if ldd "$busybox" >/dev/null 2>&1; then
  skip "$busybox is linked dynamically; the image needs busybox-static"
fi

mkdir -p "$work" "${cache:=$work/cache}"
work=$(cd "$work" && pwd)
cache=$(cd "$cache" && pwd)

# ---- the kernel: the package that linux-image-amd64 depends on, downloaded once. The cloud
# kernel would do for uhid, but has no USB gadget drivers; one kernel boots both transports.
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }' || true
}
pkg=$(kernel_package)
if [ -z "$pkg" ] && [ "$(id -u)" -eq 0 ] && ! ls "$cache"/linux-image-*.deb >/dev/null 2>&1; then
  # A machine whose package lists were never fetched (scripts/deps.sh fetches them only when
  # it installs something).
  timeout 120 apt-get update -qq >/dev/null 2>&1 || true
  pkg=$(kernel_package)
fi
deb=
if [ -n "$pkg" ]; then
  deb=$(ls "$cache/${pkg}"_*.deb 2>/dev/null | head -n1 || true)
  if [ -z "$deb" ]; then
    echo "downloading $pkg"
    (cd "$cache" && apt-get download -q "$pkg" 2>&1 | grep -v "^W: Download is performed unsandboxed" || true)
    deb=$(ls "$cache/${pkg}"_*.deb 2>/dev/null | head -n1 || true)
  fi
fi
if [ -z "$deb" ]; then
  # No package list or no mirror: an earlier download will do.
  deb=$(ls -t "$cache"/linux-image-[0-9]*-amd64_*.deb 2>/dev/null | grep -v -- '-cloud-amd64_' | head -n1 || true)
fi
[ -n "$deb" ] || skip "no kernel package: apt-get download ${pkg:-the kernel of linux-image-amd64} failed (no network or no apt lists)"

kdir=$cache/$(basename "$deb" .deb)
if [ ! -f "$kdir/.unpacked" ]; then
  rm -rf "$kdir"
  dpkg-deb -x "$deb" "$kdir"
  touch "$kdir/.unpacked"
fi
vmlinuz=$(ls "$kdir"/boot/vmlinuz-* | head -n1)

# ---- the initramfs.
root=$work/root
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp,cases,lib/modules,realstack/expected}
cp "$case_list" "$root/realstack/cases"
cp "$expected"/*.txt "$root/realstack/expected/"
cp "$busybox" "$root/bin/busybox"
# The modules, in an order where each comes after those it depends on. The package ships no
# modules.dep; each module names its own dependencies in its .modinfo section ("depends=").
declare -A ko_file=() ko_done=()
while IFS= read -r f; do
  name=${f##*/}; name=${name%%.ko*}; name=${name//-/_}
  ko_file[$name]=$f
done < <(find "$kdir/lib/modules" -name "*.ko" -o -name "*.ko.xz" -o -name "*.ko.zst")
ko_text() {
  case $1 in
    *.xz) xz -dc "$1" ;;   # busybox insmod cannot read compressed modules
    *.zst) zstd -dcq "$1" ;;
    *) cat "$1" ;;
  esac
}
load_order=()
add_module() {
  local name=${1//-/_} dep deps
  [ -z "${ko_done[$name]:-}" ] || return 0
  [ -n "${ko_file[$name]:-}" ] || { echo "FAIL: module $1 not in $deb"; exit 1; }
  ko_done[$name]=1
  deps=$(ko_text "${ko_file[$name]}" | tr '\0' '\n' | sed -n 's/^depends=//p')
  for dep in ${deps//,/ }; do
    add_module "$dep"
  done
  ko_text "${ko_file[$name]}" >"$root/lib/modules/$name.ko"
  load_order+=("$name")
}
# uhid for the first transport; the USB core, the gadget side (configfs, libcomposite, the HID
# function, the dummy controller) and usbhid for the second.
for m in hid hid-generic uhid configfs usb_f_hid dummy_hcd usbhid; do
  add_module "$m"
done
cp "$camera" "$root/bin/virtual-camera"
cp "$gadget" "$root/bin/gadget-camera"
cp "$driver" "$root/bin/realstack-driver"
for b in "$camera" "$gadget"; do
  if ldd "$b" >/dev/null 2>&1; then
    echo "FAIL: $b is not a static binary"; exit 1
  fi
done
# Every shared library of the driver (and of the libusb tool), plus the loader itself: the
# system's at their own paths, the build tree's in /lib, the loader's default folder (the
# build tree's absolute run path names no folder in the guest).
programs=("$driver")
tool_arg=
if [ -n "$libusb_tool" ]; then
  cp "$libusb_tool" "$root/bin/nembrel-camera-libusb"
  programs+=("$libusb_tool")
  # The tool loads its camera library only when a command needs it (ldd does not list it), and
  # from the absolute path it was built with, which --version names: the same path in the guest.
  libusb_camera=$("$libusb_tool" --version | sed -n 's/^camera library: *//p')
  [ -f "$libusb_camera" ] || { echo "FAIL: the libusb tool's camera library '$libusb_camera' is not there"; exit 1; }
  mkdir -p "$root$(dirname "$libusb_camera")" && cp -L "$libusb_camera" "$root$libusb_camera"
  programs+=("$libusb_camera")
  tool_arg="--libusb-tool /bin/nembrel-camera-libusb"
fi
for p in "${programs[@]}"; do
  if ldd "$p" | grep -q "not found"; then
    echo "FAIL: a library of $p is missing:"; ldd "$p"; exit 1
  fi
  ldd "$p" | awk '/=> \// { print $3 } /^\t\/[^ ]+ \(/ { print $1 }' | while read -r lib; do
    case $lib in
      /lib/* | /lib64/* | /usr/lib/*)
        mkdir -p "$root$(dirname "$lib")"
        cp -L "$lib" "$root$lib" ;;
      *) mkdir -p "$root/lib" && cp -L "$lib" "$root/lib/" ;;
    esac
  done
done

cat >"$root/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in @MODULES@; do
  insmod /lib/modules/$m.ko || echo "REALSTACK FAIL insmod $m"
done
mount -t configfs none /sys/kernel/config || echo "REALSTACK FAIL mount configfs"
for e in @ENV@; do export "$e"; done
echo "REALSTACK kernel $(uname -r); USB device controllers: $(ls /sys/class/udc)"
for c in @CASES@; do
  mkdir -p /cases/$c
  (cd /cases/$c && /bin/realstack-driver $c --camera /bin/virtual-camera --gadget /bin/gadget-camera --data /realstack @TOOL@) ||
    echo "REALSTACK FAIL $c (exit $?)"
done
dmesg | grep -iE "hid|usb|gadget|udc" | sed "s/^/dmesg| /"
echo "REALSTACK DONE"
poweroff -f
EOF
sed -i -e "s|@CASES@|$cases|" -e "s|@MODULES@|${load_order[*]}|" -e "s|@TOOL@|$tool_arg|" -e "s|@ENV@|$guest_env|" "$root/init"
chmod +x "$root/init"
(cd "$root" && find . | "$busybox" cpio -o -H newc -R 0:0 2>/dev/null) | gzip -1 >"$work/initrd.gz"

# ---- boot.
console=$work/console.log
echo "booting $(basename "$vmlinuz") with $(du -h "$work/initrd.gz" | cut -f1) of initramfs; cases: $cases"
start=$(date +%s)
set +e
# The race cases take about 150 s of the guest's time, the soak's 100 cycles about 100 s, the
# others (the unplug sweeps among them) about 180 s on a loaded machine.
qemu_limit=420
for c in $cases; do
  awk -v c="$c" '$1 == c && $4 == "init-race" { found = 1 } END { exit !found }' "$case_list" && qemu_limit=270
  awk -v c="$c" '$1 == c && $4 == "unplug-soak" { found = 1 } END { exit !found }' "$case_list" && qemu_limit=$((qemu_limit + 240))
done
qemu_limit=${limit:-$qemu_limit}
timeout "$qemu_limit" "$qemu" -M pc -accel tcg -cpu max -smp 1 -m 512 \
  -kernel "$vmlinuz" -initrd "$work/initrd.gz" \
  -append "console=ttyS0 panic=-1 quiet rdinit=/init" \
  -nodefaults -display none -serial stdio -no-reboot </dev/null >"$console" 2>&1
rc=$?
set -e
tr -d '\r' <"$console" >"$console.txt"
cat "$console.txt"
echo "qemu exit $rc after $(( $(date +%s) - start )) s"

pass=0 fail=0
for c in $cases; do
  if grep -qx "REALSTACK PASS $c" "$console.txt"; then
    echo "PASS $c"; pass=$((pass + 1))
  else
    echo "FAIL $c"; fail=$((fail + 1))
  fi
done
if ! grep -qx "REALSTACK DONE" "$console.txt"; then
  echo "FAIL: the guest did not finish (qemu exit $rc)"; fail=$((fail + 1))
fi
if grep -q "^REALSTACK FAIL" "$console.txt"; then
  fail=$((fail + 1))
fi
echo "realstack: $pass passed, $fail failed"
[ "$fail" -eq 0 ]
