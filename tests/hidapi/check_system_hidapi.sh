#!/usr/bin/env bash
# One row of third_party/hidapi/system-hidapi.txt held to the library: Debian RELEASE's own
# libhidapi-hidraw0 VERSION, called by enumerate_probe in CASE, is killed by a signal (crashes)
# or behaves (survives), as the row says. The library is the machine's own when its package is
# that version, otherwise the row's .deb for the machine's architecture, fetched once from
# deb.debian.org into CACHE, its sha256 checked at every use, and unpacked afresh for each run.
#   check_system_hidapi.sh PROBE CACHE RELEASE VERSION CASE crashes|survives ARCH=SHA256...
# Exit codes: 0 as the row says, 1 not, 77 skipped (the mirror unreachable, or no package of the
# machine's architecture in the table).
set -uo pipefail
[ $# -ge 6 ] || { echo "usage: $0 PROBE CACHE RELEASE VERSION CASE crashes|survives ARCH=SHA256..." >&2; exit 2; }
probe=$1 cache=$2 release=$3 version=$4 case=$5 expected=$6
shift 6
arch=$(dpkg --print-architecture) || exit 1

lib=
if [ "$(dpkg-query -W -f '${Version}' "libhidapi-hidraw0:$arch" 2>/dev/null)" = "$version" ]; then
  lib=$(dpkg-query -L "libhidapi-hidraw0:$arch" | grep -m1 '/libhidapi-hidraw\.so\.0$')
  echo "Debian's $release hidapi $version: the machine's own, $lib"
else
  sha=
  for p in "$@"; do
    [ "${p%%=*}" = "$arch" ] && sha=${p#*=}
  done
  [ -n "$sha" ] || { echo "SKIPPED: the table has no $release package for $arch"; exit 77; }
  deb=libhidapi-hidraw0_${version}_$arch.deb
  url=http://deb.debian.org/debian/pool/main/h/hidapi/$deb
  # The cache is in the build tree, and this may run as root: whatever is in it is checked
  # before it is used. It must be a folder of this user's that no one else may write, and the
  # package in it is taken only with the table's sha256, unpacked afresh into a folder of this
  # run's own.
  mkdir -p "$cache" || exit 1
  if [ -L "$cache" ] || [ ! -d "$cache" ] || [ "$(stat -c %u "$cache")" != "$(id -u)" ] ||
    [ $((0$(stat -c %a "$cache") & 022)) != 0 ]; then
    echo "FAIL: $cache: the download cache must be a folder of this user's that no one else may write"
    exit 1
  fi
  # The cases of one release fetch the same package: one at a time, the others take it. The lock
  # is the folder itself, so that no file is opened by a name someone else may have chosen.
  exec 9<"$cache" && flock 9 || exit 1
  if ! sha256sum --status -c <<<"$sha  $cache/$deb" 2>/dev/null; then
    rm -f "$cache/$deb"
    if ! out=$(/usr/lib/apt/apt-helper download-file "$url" "$cache/$deb" "SHA256:$sha" 2>&1); then
      rm -f "$cache/$deb" "$cache/$deb.FAILED"
      # A file the mirror has no more, or another than the table's, is the table's to fix.
      if grep -Eq '404|Hash Sum mismatch|Hashes of expected file' <<<"$out"; then
        echo "FAIL: $url is gone or not the file of the table (sha256 $sha):"
        echo "$out"
        exit 1
      fi
      echo "SKIPPED: $url cannot be fetched:"
      echo "$out"
      exit 77
    fi
  fi
  dir=$(mktemp -d "$cache/unpacked.XXXXXX") || exit 1
  trap 'rm -rf "$dir"' EXIT
  # Copied before it is checked and unpacked, so that what is checked is what is unpacked.
  if ! cp "$cache/$deb" "$dir/package.deb" || ! sha256sum --status -c <<<"$sha  $dir/package.deb"; then
    echo "FAIL: $cache/$deb is not the file of the table (sha256 $sha)"
    exit 1
  fi
  exec 9<&-
  dpkg-deb -x "$dir/package.deb" "$dir/root" || exit 1
  lib=$(find "$dir/root" -name libhidapi-hidraw.so.0 | head -n1)
  echo "Debian's $release hidapi $version: $lib (from $url)"
fi
if [ -z "$lib" ] || [ ! -e "$lib" ]; then
  echo "FAIL: no libhidapi-hidraw.so.0 in Debian's $release package"
  exit 1
fi

"$probe" "$lib" "" "$case"
rc=$?
echo "exit status $rc"
if [ "$rc" -gt 128 ]; then
  got=crashes
elif [ "$rc" -eq 0 ]; then
  got=survives
else
  echo "FAIL: the probe gave a wrong result or could not run"
  exit 1
fi
if [ "$got" != "$expected" ]; then
  echo "FAIL: Debian's $release hidapi $version $got in case $case; third_party/hidapi/system-hidapi.txt says it $expected"
  exit 1
fi
echo "Debian's $release hidapi $version $got in case $case, as the table says"
