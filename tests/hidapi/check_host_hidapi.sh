#!/usr/bin/env bash
# A host that has its own hidapi in the process, in the global scope ahead of the camera library
# (preloaded here; JNA loads it with RTLD_GLOBAL): the camera library's calls still reach its own
# hidapi, and its own hidapi defines no name that a host's calls could bind to.
#   check_host_hidapi.sh TOOL OUR_HIDAPI HOST_HIDAPI
set -uo pipefail
tool=$1 ours=$2 host=$3
fail=0
exported=$(nm -D --defined-only "$ours" | awk '{ print $3 }')
others=$(grep -v '^nembrel_hid_' <<<"$exported")
[ -z "$others" ] || { echo "FAIL: $ours exports names outside nembrel_hid_*: $others"; fail=1; }
grep -qx nembrel_hid_enumerate <<<"$exported" || { echo "FAIL: $ours does not export nembrel_hid_enumerate"; fail=1; }

work=$(mktemp -d) && trap 'rm -rf "$work"' EXIT
# status loads the camera library and calls init: with no camera here it ends with exit code 3.
bindings=$(cd "$work" && LD_PRELOAD=$host LD_DEBUG=bindings "$tool" status 2>&1 >/dev/null | grep 'libNembrel\.so.*hid_')
echo "$bindings" | sed 's/^ *[0-9]*: *//'
grep -q "to ${ours}.*normal symbol \`nembrel_hid_enumerate'" <<<"$bindings" ||
  { echo "FAIL: the camera library's hid_enumerate does not bind to $ours"; fail=1; }
grep -q "libhidapi-hidraw" <<<"$bindings" &&
  { echo "FAIL: the camera library binds to the host's hidapi"; fail=1; }
[ "$fail" -eq 0 ] && echo "the camera library calls its own hidapi with the host's $host in the global scope"
exit "$fail"
