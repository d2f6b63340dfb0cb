#!/usr/bin/env bash
# The run paths (RUNPATH and RPATH) of ELF files: every element an absolute folder. Not relative
# to $ORIGIN (a copy of the program in another folder would load libraries from beside itself,
# where anybody who may write that folder's parent can put one), not relative to the working
# directory, and no empty element (which the loader takes as the working directory).
#   check_runpath.sh ELF...          the build tree's files
#   check_runpath.sh --deb DEB...    every ELF file in the packages
set -uo pipefail
fail=0
work=
cleanup() { [ -n "$work" ] && rm -rf "$work"; }
trap cleanup EXIT
files=()
if [ "${1:-}" = --deb ]; then
  shift
  work=$(mktemp -d)
  for deb in "$@"; do
    dir=$work/$(basename "$deb")
    mkdir -p "$dir" && dpkg-deb -x "$deb" "$dir" || { echo "FAIL: cannot unpack $deb"; exit 1; }
    while IFS= read -r -d '' f; do
      [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] && files+=("$f")
    done < <(find "$dir" -type f -print0)
  done
  [ "${#files[@]}" -gt 0 ] || { echo "FAIL: no ELF file in $*"; exit 1; }
else
  files=("$@")
fi
for f in "${files[@]}"; do
  paths=$(readelf -d "$f" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
  if [ -z "$paths" ]; then
    echo "$f: no run path"
    continue
  fi
  case $paths in :*|*:|*::*) echo "FAIL: $f: empty element in run path '$paths'"; fail=1; continue ;; esac
  IFS=: read -r -a elements <<<"$paths"
  for e in "${elements[@]}"; do
    case $e in
      *'$ORIGIN'* | *'${ORIGIN}'*) echo "FAIL: $f: run path element '$e' is relative to \$ORIGIN"; fail=1 ;;
      /*) ;;
      *) echo "FAIL: $f: run path element '$e' is relative to the working directory"; fail=1 ;;
    esac
  done
  echo "$f: $paths"
done
exit $fail
