#!/usr/bin/env bash
# The version lookup and the tool's `version` where /proc is not mounted, in a mount namespace of
# their own with an empty tmpfs over /proc. A build that reopens files through /proc gives no
# version and the tool says why; a build without /proc (NEMBREL_PORTABLE_POSIX) reads it as ever.
#   check_without_proc.sh TOOL PROBE FIXTURES_DIR USES_PROC(1|0) PELLIMOR_DIR
# The loader works out a run path relative to the program ($ORIGIN) through /proc, so the tool
# is shown the version library's folder explicitly.
# Exits 77 (skipped) where no mount namespace can be made (not root, or in a container without
# the right).
set -uo pipefail
tool=$1 probe=$2 fixtures=$3 uses_proc=$4 pellimor_dir=$5
if ! unshare -m --propagation private sh -c 'mount -t tmpfs none /proc' 2>/dev/null; then
  echo "no mount namespace of our own here (needs root): skipped"
  exit 77
fi
without_proc() {
  unshare -m --propagation private sh -c 'mount -t tmpfs none /proc && exec "$@"' sh "$@"
}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

dll=$fixtures/v1234.dll
probe_out=$(without_proc "$probe" "$dll" | cut -f1)
tool_out=$(without_proc env LD_LIBRARY_PATH="$pellimor_dir" "$tool" version "$dll" 2>&1)
tool_rc=$?
if [ "$uses_proc" = 1 ]; then
  [ "$probe_out" = 0.0.0.0 ] || fail "the lookup without /proc gave '$probe_out', not 0.0.0.0"
  [ "$tool_rc" = 1 ] || fail "the tool's exit code without /proc is $tool_rc, not 1"
  grep -q '^nembrel-camera: .*: /proc is not mounted, .* (NoProc)$' <<<"$tool_out" ||
    fail "the tool does not say that /proc is missing: $tool_out"
  grep -q 'holds no readable version' <<<"$tool_out" && fail "the tool blames the file: $tool_out"
  # With /proc the same file has its version.
  [ "$("$probe" "$dll" | cut -f1)" = 1.2.3.4 ] || fail "the lookup with /proc does not give 1.2.3.4"
else
  [ "$probe_out" = 1.2.3.4 ] || fail "the portable lookup without /proc gave '$probe_out', not 1.2.3.4"
  [ "$tool_rc" = 0 ] && [ "$tool_out" = 1.2.3.4 ] || fail "the tool without /proc: exit $tool_rc, '$tool_out'"
fi
echo "$tool_out" | sed 's/^/    /'
[ "$failures" = 0 ] && echo "all passed"
exit $((failures > 0))
