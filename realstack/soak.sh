#!/usr/bin/env bash
# The long unplug soak: the real-stack case usb-soak (realstack/cases) with many cycles, 1,000 by
# default, in a boot of its own. The test realstack.camera runs the same case with 100.
#
#   realstack/soak.sh [--build DIR] [--work DIR] [--cycles N] [--seed N] [--real-pauses]
#
# --build: the build tree with virtual-camera, gadget-camera and realstack-driver built
# (cmake --build build --target virtual-camera gadget-camera realstack-driver), build/ by default;
# the kernel package is taken from, or downloaded into, its realstack/image/cache. An arm64 build
# (build-arm64) boots Debian's arm64 kernel (run-realstack.sh takes the driver's architecture).
# --work: where the image and the console go, BUILD/realstack/soak by default; the whole console
# stays in WORK/console.log.txt, the summary is printed.
# --seed N replays the draws of a run that printed "seed N" (the moments, not the kernel's timing).
# --real-pauses: the library's pauses are slept (about 10 s more a cycle) rather than counted.
# Exit code 0 when every cycle passed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$here/../build work= cycles=1000 seed= pauses=
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --cycles) cycles=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --real-pauses) pauses=real; shift ;;
    *) echo "usage: $0 [--build DIR] [--work DIR] [--cycles N] [--seed N] [--real-pauses]" >&2; exit 2 ;;
  esac
done
[[ $cycles =~ ^[0-9]+$ && ( -z $seed || $seed =~ ^[0-9]+$ ) ]] || { echo "--cycles and --seed take numbers" >&2; exit 2; }
build=$(cd "$build" && pwd)
work=${work:-$build/realstack/soak}

env="REALSTACK_SOAK_CYCLES=$cycles"
[ -z "$seed" ] || env="$env REALSTACK_SEED=$seed"
[ -z "$pauses" ] || env="$env REALSTACK_SOAK_PAUSES=real"
# qemu's time: the boot, then up to 3 s a cycle (20 s with the pauses slept); twice that for an
# emulated arm64, whose cycle takes 2.2 to 2.6 s (about 1 s on amd64).
per_cycle=3
[ -z "$pauses" ] || per_cycle=20
if LC_ALL=C readelf -h "$build/realstack/realstack-driver" 2>/dev/null | grep -q 'Machine: *AArch64'; then
  per_cycle=$((per_cycle * 2))
fi
limit=$((90 + cycles * per_cycle))

mkdir -p "$work"
start=$(date +%s)
set +e
bash "$here/run-realstack.sh" --work "$work" --cache "$build/realstack/image/cache" \
  --camera "$build/realstack/virtual-camera" --gadget "$build/realstack/gadget-camera" \
  --driver "$build/realstack/realstack-driver" --cases usb-soak --env "$env" --limit "$limit" >"$work/run.log" 2>&1
rc=$?
set -e
# The summary: the seed, every failed check, the soak's tables and the verdict.
grep -E '^  [0-9]+ cycles,|FAIL|^  soak:|^  call |^  [a-zA-Z(].* [0-9]+ +[0-9]+ +[0-9]+  |^  unplugs |^  long-lived host,|^  ok |^PASS|^realstack:|^qemu exit' "$work/run.log" || true
echo "soak.sh: $cycles cycles, $(( $(date +%s) - start )) s in all; the whole console in $work/console.log.txt"
exit "$rc"
