#!/usr/bin/env bash
# Commit subjects a reader can scan: at most 72 characters, the detail in the body after a blank
# line. Checks every commit after the one in .ci/subject-base (older ones are left as they are).
#   scripts/check-commit-subjects.sh              the commits after .ci/subject-base up to HEAD
#   scripts/check-commit-subjects.sh --message F  one message file (the commit-msg hook:
#                                                 ln -s ../../scripts/commit-msg .git/hooks/)
# Exit 0 all within the limit, 1 with each one over it, 77 where it cannot check (no git history,
# or the base not in it as in a shallow clone).
set -uo pipefail
export LC_ALL=C.UTF-8 # characters, not bytes
limit=72
if [ "${1:-}" = --message ]; then
  subject=$(sed -n '/^#/d; /[^[:space:]]/{p;q}' "$2")
  if [ "${#subject}" -gt "$limit" ]; then
    echo "commit subject of ${#subject} characters, more than $limit: put the detail in the body" >&2
    echo "  $subject" >&2
    exit 1
  fi
  exit 0
fi
cd "$(dirname "$0")/.."
git() { command git -c safe.directory="$PWD" "$@"; }
base=$(sed -n '/^[0-9a-f]\{7,40\}$/p' .ci/subject-base 2>/dev/null | head -n 1)
if ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "not a git checkout: skipped"; exit 77
fi
if [ -z "$base" ] || ! git cat-file -e "$base^{commit}" 2>/dev/null; then
  echo "the base commit '${base:-?}' is not in this clone's history (a shallow clone?): skipped"; exit 77
fi
over=0
checked=0
while IFS= read -r -d '' entry; do
  hash=${entry%% *}
  subject=${entry#* }
  checked=$((checked + 1))
  if [ "${#subject}" -gt "$limit" ]; then
    echo "$hash: a subject of ${#subject} characters: $subject"
    over=$((over + 1))
  fi
done < <(git log -z --format='%h %s' "$base..HEAD")
echo "$checked commits after ${base:0:12}, $over with a subject over $limit characters"
[ "$over" -eq 0 ]
