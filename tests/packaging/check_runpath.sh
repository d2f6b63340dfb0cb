#!/usr/bin/env bash
# The run paths of the built binaries: no empty element (the loader takes it as the working
# directory, where anybody may leave a library) and nothing but $ORIGIN-relative folders (no
# build path, so that the build is the same in any folder).
#   check_runpath.sh ELF...
set -uo pipefail
fail=0
for f in "$@"; do
  paths=$(readelf -d "$f" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
  [ -z "$paths" ] && continue
  IFS=: read -r -a elements <<<"$paths"
  case $paths in :*|*:|*::*) echo "FAIL: $f: empty element in run path '$paths'"; fail=1; continue ;; esac
  for e in "${elements[@]}"; do
    case $e in
      '$ORIGIN'|'$ORIGIN'/*) ;;
      *) echo "FAIL: $f: run path element '$e' is not relative to \$ORIGIN"; fail=1 ;;
    esac
  done
  echo "$f: $paths"
done
exit $fail
