#!/usr/bin/env bash
# The camera library on the real Linux HID stack: builds an initramfs with busybox, the HID and
# USB gadget modules of Debian's kernel, the two cameras (virtual-camera on /dev/uhid,
# gadget-camera as a USB HID gadget on the dummy host controller), realstack-driver (with the
# shared libraries it needs: libNembrel.so, the real hidapi-hidraw, libudev, ...) and
# nembrel-camera built on hidapi's libusb backend, boots that kernel under qemu's software
# emulation and reads one PASS/FAIL line per case from its console.
#
#   run-realstack.sh --work DIR [--cache DIR] [--arch amd64|arm64] --camera VIRTUAL_CAMERA
#                    --gadget GADGET_CAMERA --driver REALSTACK_DRIVER [--libusb-tool TOOL]
#                    [--tool NEMBREL_CAMERA --doctor-preload LIB --udev-rule RULE]
#                    [--cases "A B" | --scripts "S T" | --except-scripts "S T"]
#                    [--env "NAME=VALUE ..."] [--limit SECONDS]
#
# The cases are those of realstack/cases: all of them, those --cases names, or those whose
# script --scripts names or --except-scripts does not; the image gets the list and the expected
# logs of tests/camera/expected for the driver.
# --tool, for the doctor cases: nembrel-camera as built, in the guest with its libraries at the
# paths it was built with (as --version names them), the udev rule it looks for (the driver
# installs it, or not, per case) and the library the driver preloads to unplug mid-check.
# --env sets the driver's settings in the guest (REALSTACK_SEED, REALSTACK_SOAK_CYCLES,
# REALSTACK_SOAK_PAUSES); --limit gives qemu that many seconds instead of what the cases chosen
# take in the test.
# --arch: the Debian architecture the programs are built for and whose kernel boots, amd64
# (qemu-system-x86) or arm64 (qemu-system-arm); by default the driver's. For another
# architecture than the machine's, the guest's busybox comes from that architecture's
# busybox-static package, downloaded like the kernel, and the driver's libraries are listed by
# its own loader under qemu-user (ldd runs only the machine's).
# DIR keeps the image and the console log, and the downloaded packages (reused) in DIR/cache
# unless --cache names another folder.
# The summary gives the time from the kernel's start to /dev/uhid and each case's time, by the
# guest's clock.
# Exit codes: 0 every case passed, 1 a case failed or the guest did not finish, 77 skipped
# (no qemu, no static busybox, or no kernel package to be had).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
case_list=$here/cases
expected=$here/../tests/camera/expected
work= cache= arch= camera= gadget= driver= libusb_tool= guest_env= limit= tool= doctor_preload= udev_rule=
cases=$(awk '!/^#/ && NF { print $1 }' "$case_list")
# The cases of the list whose script is ($1 = 1) or is not ($1 = 0) one of the words in $2.
cases_by_script() {
  awk -v want="$1" -v scripts=" $2 " '!/^#/ && NF { named = index(scripts, " " $4 " ") > 0; if (named == want) print $1 }' "$case_list"
}
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --arch) arch=$2; shift 2 ;;
    --camera) camera=$2; shift 2 ;;
    --gadget) gadget=$2; shift 2 ;;
    --driver) driver=$2; shift 2 ;;
    --libusb-tool) libusb_tool=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --doctor-preload) doctor_preload=$2; shift 2 ;;
    --udev-rule) udev_rule=$2; shift 2 ;;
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
  { echo "usage: $0 --work DIR [--cache DIR] [--arch amd64|arm64] --camera BIN --gadget BIN --driver BIN [--libusb-tool BIN] [--cases LIST | --scripts LIST | --except-scripts LIST] [--env \"NAME=VALUE ...\"] [--limit SECONDS]" >&2; exit 2; }
[ -n "$cases" ] || { echo "no case of $case_list chosen" >&2; exit 2; }
for e in $guest_env; do
  [[ $e =~ ^REALSTACK_[A-Z_]+=[A-Za-z0-9]+$ ]] || { echo "--env: not a REALSTACK_NAME=value word: $e" >&2; exit 2; }
done
[[ -z $limit || $limit =~ ^[0-9]+$ ]] || { echo "--limit: not a number of seconds: $limit" >&2; exit 2; }
[[ -z $tool || ( -x $tool && -f $doctor_preload && -f $udev_rule ) ]] ||
  { echo "--tool needs --doctor-preload LIB and --udev-rule RULE" >&2; exit 2; }

skip() { echo "SKIPPED: $*"; exit 77; }

# The Debian architecture an ELF program is built for (readelf reads any architecture's).
elf_arch() {
  case $(LC_ALL=C readelf -h "$1" 2>/dev/null | sed -n 's/^ *Machine: *//p') in
    *X86-64*) echo amd64 ;;
    AArch64) echo arm64 ;;
    *) echo unknown ;;
  esac
}
# A program with no loader to name (busybox, the cameras) runs in the guest as it is.
is_static() { ! LC_ALL=C readelf -lW "$1" 2>/dev/null | grep -q ' INTERP '; }

arch=${arch:-$(elf_arch "$driver")}
case $arch in
  amd64)
    qemu_name=qemu-system-x86_64 qemu_package=qemu-system-x86 machine=(-M pc -cpu max) console_tty=ttyS0
    qemu_user_name=qemu-x86_64-static loader=/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2 ;;
  arm64)
    qemu_name=qemu-system-aarch64 qemu_package=qemu-system-arm machine=(-M virt -cpu max) console_tty=ttyAMA0
    qemu_user_name=qemu-aarch64-static loader=/usr/lib/aarch64-linux-gnu/ld-linux-aarch64.so.1 ;;
  *) echo "--arch: amd64 or arm64, not $arch" >&2; exit 2 ;;
esac
for b in "$camera" "$gadget" "$driver" $libusb_tool $tool $doctor_preload; do
  [ "$(elf_arch "$b")" = "$arch" ] || { echo "FAIL: $b is not built for $arch"; exit 1; }
done
native=$(dpkg --print-architecture 2>/dev/null || echo amd64)

qemu=$(command -v "$qemu_name" || true)
[ -n "$qemu" ] || skip "$qemu_name not installed (Debian package $qemu_package)"
# The machine's busybox packs the image; the guest's is that architecture's.
host_busybox=$(command -v busybox || true)
[ -n "$host_busybox" ] || skip "busybox not installed (Debian package busybox-static)"
is_static "$host_busybox" || skip "$host_busybox is linked dynamically; the image needs busybox-static"
if [ "$arch" != "$native" ]; then
  qemu_user=$(command -v "$qemu_user_name" || true)
  [ -n "$qemu_user" ] || skip "$qemu_user_name not installed (Debian package qemu-user-static)"
  [ -x "$loader" ] || skip "$loader not installed (libc6:$arch)"
fi

mkdir -p "$work" "${cache:=$work/cache}"
work=$(cd "$work" && pwd)
cache=$(cd "$cache" && pwd)

# A package of $arch downloaded once into the cache (apt-get download), or an earlier download
# when there is no package list or mirror; prints the .deb's path, or nothing.
fetch_deb() {
  local pkg=$1 deb
  deb=$(ls "$cache/${pkg}"_*_"$arch".deb 2>/dev/null | head -n1 || true)
  if [ -z "$deb" ]; then
    echo "downloading $pkg:$arch" >&2
    (cd "$cache" && apt-get download -q "$pkg:$arch" 2>&1 | grep -v "^W: Download is performed unsandboxed" >&2 || true)
    deb=$(ls "$cache/${pkg}"_*_"$arch".deb 2>/dev/null | head -n1 || true)
  fi
  echo "$deb"
}

# ---- the kernel: the package that linux-image-$arch depends on, downloaded once. The cloud
# kernel would do for uhid, but has no USB gadget drivers; one kernel boots both transports.
kernel_package() {
  apt-cache depends "linux-image-$arch:$arch" 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { sub(/:.*/, "", $2); print $2; exit }' || true
}
pkg=$(kernel_package)
if [ -z "$pkg" ] && [ "$(id -u)" -eq 0 ] && ! ls "$cache"/linux-image-*.deb >/dev/null 2>&1; then
  # A machine whose package lists were never fetched (scripts/deps.sh fetches them only when
  # it installs something).
  timeout 120 apt-get update -qq >/dev/null 2>&1 || true
  pkg=$(kernel_package)
fi
deb=
[ -z "$pkg" ] || deb=$(fetch_deb "$pkg")
if [ -z "$deb" ]; then
  # No package list or no mirror: an earlier download will do.
  deb=$(ls -t "$cache"/linux-image-[0-9]*-"$arch"_*_"$arch".deb 2>/dev/null | grep -v -- "-cloud-$arch"_ | head -n1 || true)
fi
[ -n "$deb" ] || skip "no kernel package: apt-get download ${pkg:-the kernel of linux-image-$arch}:$arch failed (no network or no apt lists)"

# A package unpacked once beside its .deb; prints the folder.
unpack() {
  local dir=$cache/$(basename "$1" .deb)
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir"
    dpkg-deb -x "$1" "$dir"
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}
kdir=$(unpack "$deb")
vmlinuz=$(ls "$kdir"/boot/vmlinuz-* | head -n1)

if [ "$arch" = "$native" ]; then
  busybox=$host_busybox
else
  bdeb=$(fetch_deb busybox-static)
  [ -n "$bdeb" ] || skip "no busybox-static:$arch: apt-get download failed (no network or no apt lists)"
  busybox=$(unpack "$bdeb")/bin/busybox
  is_static "$busybox" || { echo "FAIL: $busybox is not a static binary"; exit 1; }
fi

# ---- the initramfs.
root=$work/root
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp,cases,lib/modules,realstack/expected}
cp "$case_list" "$root/realstack/cases"
cp "$expected"/*.txt "$root/realstack/expected/"
cp "$busybox" "$root/bin/busybox"
# The modules, in an order where each comes after those it depends on. The package ships no
# modules.dep; each module names its own dependencies in its .modinfo section ("depends=").
# What a kernel has built in (modules.builtin; none of these in Debian 12's amd64 and arm64
# kernels) needs no loading.
declare -A ko_file=() ko_done=()
while IFS= read -r f; do
  name=${f##*/}; name=${name%%.ko*}; name=${name//-/_}
  ko_done[$name]=builtin
done < <(cat "$kdir"/lib/modules/*/modules.builtin 2>/dev/null)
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
  [ -n "${ko_file[$name]:-}" ] || { echo "FAIL: module $1 neither in $deb nor built in"; exit 1; }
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
  is_static "$b" || { echo "FAIL: $b is not a static binary"; exit 1; }
done
# What the loader lists for a program: ldd for the machine's own; for another architecture, its
# loader under qemu-user, which prints the same (ldd cannot run it).
list_libs() {
  if [ "$arch" = "$native" ]; then
    ldd "$1"
  else
    "$qemu_user" "$loader" --list "$1"
  fi
}
# A program of $arch run here: itself, or under qemu-user for another architecture.
run_prog() {
  if [ "$arch" = "$native" ]; then
    "$@"
  else
    "$qemu_user" "$loader" "$@"
  fi
}
# Every shared library of the driver (and of the libusb tool and the doctor's tool), plus the
# loader itself, each at the path the loader found it at here: the system's folders, and the build
# tree's, which the programs' run paths name. None lands in a folder of the loader's or the Java
# runtime's own, where doctor would rightly find a second libNembrel.so.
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
if [ -n "$tool" ]; then
  cp "$tool" "$root/bin/nembrel-camera"
  cp "$doctor_preload" "$root/lib/librealstack-unplug-at.so"
  cp "$udev_rule" "$root/realstack/70-nembrel-camera.rules"
  programs+=("$tool" "$doctor_preload")
  # The files it loads and doctor looks at, each at the absolute path the tool was built with.
  while read -r lib; do
    [ -f "$lib" ] || { echo "FAIL: the tool's library '$lib' is not there"; exit 1; }
    mkdir -p "$root$(dirname "$lib")" && cp -L "$lib" "$root$lib"
    programs+=("$lib")
  done < <(run_prog "$tool" --version | sed -n 's/^\(camera\|version\) library: *//p; s/^HID library: *\(\/[^ ]*\).*/\1/p')
  tool_arg="$tool_arg --doctor-tool /bin/nembrel-camera --doctor-preload /lib/librealstack-unplug-at.so"
fi
for p in "${programs[@]}"; do
  libs=$(list_libs "$p") || { echo "FAIL: cannot list the libraries of $p:"; echo "$libs"; exit 1; }
  if grep -q "not found" <<<"$libs"; then
    echo "FAIL: a library of $p is missing:"; echo "$libs"; exit 1
  fi
  # Each as "where the guest looks for it" and "where it is here": the loader's own line names
  # the path the program asks for first (the arm64 loader under qemu-user adds where it found it).
  awk '/^\t\/[^ ]+ => \// { print $1, $3; next } /=> \// { print $3, $3 } /^\t\/[^ ]+ \(/ { print $1, $1 }' <<<"$libs" |
    while read -r lib from; do
      mkdir -p "$root$(dirname "$lib")"
      cp -L "$from" "$root$lib"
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
echo "REALSTACK kernel $(uname -r) $(uname -m); USB device controllers: $(ls /sys/class/udc)"
[ -c /dev/uhid ] && echo "REALSTACK TIME /dev/uhid 0 $(cut -d' ' -f1 /proc/uptime)"
for c in @CASES@; do
  mkdir -p /cases/$c
  t0=$(cut -d' ' -f1 /proc/uptime)
  (cd /cases/$c && /bin/realstack-driver $c --camera /bin/virtual-camera --gadget /bin/gadget-camera --data /realstack @TOOL@) ||
    echo "REALSTACK FAIL $c (exit $?)"
  echo "REALSTACK TIME $c $t0 $(cut -d' ' -f1 /proc/uptime)"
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
# others (the unplug sweeps among them) about 180 s on a loaded machine; each kind's share of the
# limit counts once. An emulated arm64 is slower (the sweeps by a third, the races 1.8 times, the
# soak's many short calls 2.9 times), which twice the limit still covers.
others=0 race=0 soak=0
for c in $cases; do
  case $(awk -v c="$c" '$1 == c { print $4 }' "$case_list") in
    init-race) race=210 ;;
    unplug-soak) soak=240 ;;
    *) others=360 ;;
  esac
done
qemu_limit=$((60 + others + race + soak))
[ "$arch" = amd64 ] || qemu_limit=$((qemu_limit * 2))
qemu_limit=${limit:-$qemu_limit}
timeout "$qemu_limit" "$qemu" "${machine[@]}" -accel tcg -smp 1 -m 512 \
  -kernel "$vmlinuz" -initrd "$work/initrd.gz" \
  -append "console=$console_tty panic=-1 quiet rdinit=/init" \
  -nodefaults -display none -serial stdio -no-reboot </dev/null >"$console" 2>&1
rc=$?
set -e
tr -d '\r' <"$console" >"$console.txt"
cat "$console.txt"
echo "qemu exit $rc after $(( $(date +%s) - start )) s"

# A case's time by the guest's clock, "" if it did not end.
case_time() {
  awk -v c="$1" '$1 == "REALSTACK" && $2 == "TIME" && $3 == c { printf " (%.1f s)", $5 - $4 }' "$console.txt"
}
uhid_time=$(case_time /dev/uhid)
if [ -n "$uhid_time" ]; then
  echo "$arch kernel: /dev/uhid after its start$uhid_time"
else
  echo "$arch kernel: no /dev/uhid"
fi
pass=0 fail=0
for c in $cases; do
  if grep -qx "REALSTACK PASS $c" "$console.txt"; then
    echo "PASS $c$(case_time "$c")"; pass=$((pass + 1))
  else
    echo "FAIL $c$(case_time "$c")"; fail=$((fail + 1))
  fi
done
if ! grep -qx "REALSTACK DONE" "$console.txt"; then
  echo "FAIL: the guest did not finish (qemu exit $rc)"; fail=$((fail + 1))
fi
# A failure of the image's own (a module, configfs) fails the run once; a case's failure lines
# ("REALSTACK FAIL <case>", with its exit code, or bare when it hung) were counted above.
setup_fail=$(awk -v cases=" $cases " '$1 == "REALSTACK" && $2 == "FAIL" && NF > 2 && index(cases, " " $3 " ") == 0' "$console.txt")
if [ -n "$setup_fail" ]; then
  echo "$setup_fail"; fail=$((fail + 1))
fi
echo "realstack: $pass passed, $fail failed"
[ "$fail" -eq 0 ]
