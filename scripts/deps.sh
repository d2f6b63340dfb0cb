#!/usr/bin/env bash
# Installs the Debian packages the project needs from its one list of them, debian/control's
# Build-Depends (its comment names the profiles), skipping what is already there.
#   scripts/deps.sh            what the test command needs: the build dependencies with the
#                              checks' tools (profile pkg.nembrel.checks), and for the arm64 pass
#                              the arm64 build dependencies beside the machine's own (multiarch)
#   scripts/deps.sh --session  only what building the libraries, the jar and the tool and running
#                              the simulated session need (scripts/run-session.sh): the list with
#                              the profile pkg.nembrel.session, without debhelper-compat (the main
#                              job makes no packages), with g++ and make (build-essential's part
#                              that it uses)
# Runs apt-get as root, or through sudo; on a machine with everything present it does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

# Not build dependencies, so not in debian/control: the arm64 JVM's own libraries for the arm64
# pass's JNI tests under qemu-user (cmake/Arm64Jvm.cmake unpacks the JVM, not its dependencies),
# and the 32-bit wine for the DLL's test, which says so if it cannot be had.
arm64_runtime=(libstdc++6:arm64 zlib1g:arm64)
optional=(wine32:i386)

# Build-Depends as one line: its continuation lines, without the comments.
build_depends=$(awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
                     on && /^[ \t]/ { print; next }
                     on && /^#/ { next }
                     { on = 0 }' debian/control | sed 's/#.*//' | tr '\n' ' ' | sed 's/ *, *$//; s/  */ /g')

case ${1:-} in
  --session)
    session=$(sed 's/debhelper-compat ([^)]*)[^,]*,//' <<<"$build_depends")
    plans=("satisfy -P pkg.nembrel.session --:$session, g++, make") ;;
  '')
    plans=("build-dep -P pkg.nembrel.checks ./" "build-dep -a arm64 --arch-only ./" "install ${arm64_runtime[*]}") ;;
  *) echo "usage: $0 [--session]" >&2; exit 2 ;;
esac

# apt-get's arguments for a plan: "satisfy ... --:DEPENDENCIES" keeps the dependencies one word.
plan_args() {
  local plan=$1
  if [[ $plan == satisfy* ]]; then
    read -r -a args <<<"${plan%% --:*}"
    args+=("${plan#* --:}")
  else
    read -r -a args <<<"$plan"
  fi
}
needs_install() {
  plan_args "$1"
  local out
  out=$(apt-get -s -q "${args[@]}" 2>/dev/null) || return 0
  grep -q '^Inst ' <<<"$out"
}

# The kernel hands arm64 programs to qemu-aarch64-static (binfmt_misc), so that the arm64 tests'
# scripts can start them, also in a chroot (the entry's F flag); after a reboot binfmt_misc may
# not be mounted again.
arm64_binfmt_on() { grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null; }
foreign_missing() {
  [ -z "${1:-}" ] || return 1
  for arch in arm64 i386; do dpkg --print-foreign-architectures | grep -qx $arch || return 0; done
  return 1
}

todo=()
if ! foreign_missing "${1:-}"; then
  for plan in "${plans[@]}"; do needs_install "$plan" && todo+=("$plan"); done
else
  todo=("${plans[@]}")
fi
opt_missing=()
if [ -z "${1:-}" ]; then
  for p in "${optional[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || opt_missing+=("$p")
  done
fi
[ ${#todo[@]} -eq 0 ] && [ ${#opt_missing[@]} -eq 0 ] && { [ -n "${1:-}" ] || arm64_binfmt_on; } && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null; then
  SUDO=(sudo)
elif [ ${#todo[@]} -gt 0 ]; then
  echo "missing Debian packages: run this script as root (or install sudo) to install them" >&2
  exit 1
else
  echo "warning: binfmt_misc does not hand arm64 programs to qemu; run this script as root to set it up" >&2
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
if [ -z "${1:-}" ]; then
  for arch in arm64 i386; do
    dpkg --print-foreign-architectures | grep -qx $arch || "${SUDO[@]}" dpkg --add-architecture $arch
  done
fi
if [ ${#todo[@]} -gt 0 ] || [ ${#opt_missing[@]} -gt 0 ]; then
  "${SUDO[@]}" apt-get update -qq
fi
for plan in "${todo[@]}"; do
  plan_args "$plan"
  echo "installing: apt-get ${args[*]}"
  "${SUDO[@]}" apt-get "${args[@]}" -y -qq --no-install-recommends
done
if [ ${#opt_missing[@]} -gt 0 ]; then
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${opt_missing[@]}" ||
    echo "warning: could not install ${opt_missing[*]}; the tests that need them will be skipped" >&2
fi

if [ -z "${1:-}" ] && ! arm64_binfmt_on; then
  [ -e /proc/sys/fs/binfmt_misc/register ] ||
    "${SUDO[@]}" mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || true
  "${SUDO[@]}" update-binfmts --enable qemu-aarch64 || true
  arm64_binfmt_on ||
    echo "warning: binfmt_misc cannot run arm64 programs through qemu; the arm64 tests that start them from scripts fail" >&2
fi
