#!/usr/bin/env bash
# Checks a built Pellimor.dll: its format, the undecorated JNI export, and that it imports
# only DLLs of Windows itself (no mingw runtime DLL has to ship beside it); with PROBE and
# VERSION, also that it carries no symbols or debug sections and that our lookup (PROBE, see
# pellimor_probe.cpp) reads VERSION from its version resource.
# Usage: check_dll.sh OBJDUMP DLL EXPECTED_FORMAT [PROBE VERSION]
set -euo pipefail
objdump=$1 dll=$2 format=$3 probe=${4:-} version=${5:-}
dump=$("$objdump" -p "$dll")
fail=0
grep -q "file format $format" <<<"$dump" || { echo "not $format"; fail=1; }
# An export's line: "[   0] NAME" (binutils 2.40), "[   0] +base[   1]  0000 NAME" (2.44).
export='^\s*\[ *[0-9]+\] (\+base\[ *[0-9]+\] +[0-9a-f]+ )?'
grep -qE "${export}Java_rizever_1client_1imaging_cam_RadidOdiDLLDlg_GetFileVersionInfoDLL\$" <<<"$dump" ||
  { echo "the undecorated JNI export is missing"; fail=1; }
grep -qE "${export}_ZN9CPellimoraSERKS_\$" <<<"$dump" || { echo "CPellimor::operator= is not exported"; fail=1; }
while read -r name; do
  case ${name,,} in
    kernel32.dll|msvcrt.dll|version.dll|user32.dll|advapi32.dll|ntdll.dll|api-ms-win-*) echo "imports $name" ;;
    *) echo "imports a DLL that is not part of Windows: $name"; fail=1 ;;
  esac
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$dump")
if [ -n "$probe" ]; then
  sections=$("$objdump" -h "$dll")
  if grep -qE ' \.debug_| \.stab' <<<"$sections"; then
    echo "debug sections left in the DLL:"; grep -E ' \.debug_| \.stab' <<<"$sections"; fail=1
  fi
  # objdump lists a PE symbol table's entries as "[  0](sec  1)..."; a stripped DLL has none.
  if "$objdump" -t "$dll" 2>/dev/null | grep -q '^\[ *[0-9]*\](sec'; then
    echo "the DLL still has its symbol table"; fail=1
  fi
  # The resource's four numbers: the project's version, padded with zeros.
  IFS=. read -r a b c d <<<"$version"
  expected="${a:-0}.${b:-0}.${c:-0}.${d:-0}"
  got=$("$probe" "$dll" | cut -f1)
  [ "$got" = "$expected" ] || { echo "our lookup reads version $got, not $expected"; fail=1; }
  echo "version resource: $got"
fi
exit $fail
