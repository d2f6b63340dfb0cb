#!/usr/bin/env bash
# check_system_hidapi.sh against a download cache that someone else has planted things in: a
# lock that is a link to a file elsewhere, an unpacked folder with another library, a cache
# folder others may write or that is a link. The package it takes is a small .deb made here,
# put in the cache with its sha256 given, so that no mirror is asked.
#   check_hidapi_cache.sh CHECK_SYSTEM_HIDAPI WORK
set -uo pipefail
script=$1 work=$2
arch=$(dpkg --print-architecture) || exit 1
case $(basename "$work") in
  hidapi-cache) ;;
  *) echo "$work: WORK must be a folder named hidapi-cache" >&2; exit 2 ;;
esac
rm -rf "$work" && mkdir -p "$work" || exit 1
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# The package: its library is a text that says it is the package's.
pkg=$work/pkg
mkdir -p "$pkg/DEBIAN" "$pkg/usr/lib/hidapi"
printf 'Package: libhidapi-hidraw0\nVersion: 0.0test\nArchitecture: %s\nMaintainer: t <t@t>\nDescription: t\n' \
  "$arch" >"$pkg/DEBIAN/control"
echo "the package's library" >"$pkg/usr/lib/hidapi/libhidapi-hidraw.so.0"
dpkg-deb --root-owner-group -b "$pkg" "$work/the.deb" >/dev/null || exit 1
sha=$(sha256sum "$work/the.deb" | cut -d' ' -f1)
# The probe says which library it was given, by its text.
printf '#!/bin/sh\ncat "$1" >"%s/probed"\n' "$work" >"$work/probe"
chmod +x "$work/probe"

# run NAME SETUP EXPECTED_EXIT: a fresh cache with the package in it, SETUP (shell code, in the
# cache's parent, $cache set) run, then the script.
run() {
  local name=$1 setup=$2 want=$3
  local cache=$work/$name/cache
  mkdir -p "$cache" && chmod 755 "$cache" && cp "$work/the.deb" "$cache/libhidapi-hidraw0_0.0test_$arch.deb"
  echo precious >"$work/$name/outside"
  rm -f "$work/probed"
  (cd "$work/$name" && eval "$setup") || { fail "$name: the setup failed"; return; }
  out=$("$script" "$work/probe" "$cache" test 0.0test c1 survives "$arch=$sha" 2>&1)
  rc=$?
  [ "$rc" = "$want" ] || fail "$name: exit code $rc, expected $want: $out"
  [ "$want" = 0 ] || grep -q "no one else may write" <<<"$out" || fail "$name: not refused for what it is: $out"
  [ "$(cat "$work/$name/outside")" = precious ] || fail "$name: a file outside the cache was written"
  if [ "$want" = 0 ]; then
    [ "$(cat "$work/probed" 2>/dev/null)" = "the package's library" ] ||
      fail "$name: the probe was given another library: $(cat "$work/probed" 2>/dev/null)"
  elif [ -e "$work/probed" ]; then
    fail "$name: the probe ran from a cache that was refused"
  fi
}

run plain ':' 0
run lock_is_a_link 'ln -s ../outside "$cache/lock"' 0
run unpacked_folder_planted 'mkdir -p "$cache/test-0.0test-'"$arch"'/x" &&
  echo planted >"$cache/test-0.0test-'"$arch"'/x/libhidapi-hidraw.so.0"' 0
run cache_open_to_others 'chmod 777 "$cache"' 1
run cache_is_a_link 'mv "$cache" real && ln -s real "$cache"' 1

[ "$failures" = 0 ] && echo "the cache is used as ours only" || exit 1
