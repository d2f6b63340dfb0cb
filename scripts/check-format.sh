#!/usr/bin/env bash
# The C and C++ layout (.clang-format) on every line changed since a base commit: the lines a
# change touches must be formatted; the lines it leaves alone are not reformatted for it (much of
# the older code predates the rule, and a wholesale reformat would collide with every branch).
#   scripts/check-format.sh            checks the lines changed since the commit in .ci/format-base
#                                      (the working tree included, so uncommitted edits count)
#   scripts/check-format.sh BASE       since another commit (e.g. origin/main, HEAD~3)
#   scripts/check-format.sh --fix [BASE]   formats those lines in place instead
# Exit 0 clean, 1 with the changes clang-format wants shown, 77 where it cannot check (no git
# history, the base not in it as in a shallow clone, or no clang-format).
set -uo pipefail
cd "$(dirname "$0")/.."
fix=0
if [ "${1:-}" = --fix ]; then fix=1; shift; fi
base=${1:-$(sed -n '/^[0-9a-f]\{7,40\}$/p' .ci/format-base 2>/dev/null | head -n 1)}
diff_tool=$(command -v clang-format-diff || command -v clang-format-diff-14 || true)
if [ -z "$diff_tool" ] || ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (package clang-format): skipped"; exit 77
fi
# A clone owned by another user (a CI checkout, a copy) is still ours to read.
git() { command git -c safe.directory="$PWD" "$@"; }
if ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "not a git checkout: skipped"; exit 77
fi
if [ -z "$base" ] || ! git cat-file -e "$base^{commit}" 2>/dev/null; then
  echo "the base commit '${base:-?}' is not in this clone's history (a shallow clone?): skipped"; exit 77
fi
# -U0: the changed lines alone; renames are followed so a moved file is not checked whole, even
# one that has grown to twice its size since the base (git's default takes only files at least
# half alike). Code of others (third_party/) keeps its own layout.
changes() { git diff -U0 --no-color -M40% "$base" -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' ':(exclude)third_party'; }
if [ "$fix" = 1 ]; then
  changes | "$diff_tool" -p1 -i
  exit $?
fi
wanted=$(changes | "$diff_tool" -p1)
if [ -n "$wanted" ]; then
  echo "$wanted"
  echo "Lines changed since $base are not laid out as .clang-format says: run scripts/check-format.sh --fix"
  exit 1
fi
echo "every C/C++ line changed since $(git rev-parse --short "$base") is formatted"
