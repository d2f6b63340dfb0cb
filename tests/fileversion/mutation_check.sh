#!/usr/bin/env bash
# How many small faults the version library's fast tests catch. Each mutant below changes one
# thing in a copy of the working tree (a bound, a comparison, a step of the version's extraction
# or of the path's encoding); the copy is built with AddressSanitizer and UndefinedBehaviorSanitizer
# (unless SANITIZE=none) and fileversion_unit_tests is run. A mutant is killed when the tests fail
# (or time out).
# A measurement for people, not a test: no CI runs it. About 5 s a mutant once the copy is built.
#   tests/fileversion/mutation_check.sh [WORK_DIR]        (default: a new folder under /tmp)
#   MUTANTS=PE,EXTRACT,PATH  picks groups; SANITIZE=none builds without sanitizers;
#   KEEP=1 keeps the work folder
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$(mktemp -d /tmp/pellimor-mutants-XXXXXX)}
groups=${MUTANTS:-PE,EXTRACT,PATH}
sanitize=${SANITIZE:-address,undefined}
[ "$sanitize" = none ] && sanitize=""
src=$work/src build=$work/build
mkdir -p "$src" "$build"
(cd "$repo" && git ls-files -co --exclude-standard -z | grep -zv '^build' | xargs -0 cp --parents -t "$src")
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DNEMBREL_SANITIZE="$sanitize" \
    -DNEMBREL_BUILD_TESTS=ON >"$work/configure.log" 2>&1 || { tail -20 "$work/configure.log"; exit 1; }
fi
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1
build_and_test() {
  cmake --build "$build" -j2 --target fileversion_unit_tests >"$work/build.log" 2>&1 || return 2
  timeout 120 "$build/tests/fileversion/fileversion_unit_tests" >"$work/test.log" 2>&1
}
if ! build_and_test; then
  echo "the unmutated tree does not pass its tests:"; tail -30 "$work/test.log" "$work/build.log"; exit 1
fi

# group <TAB> file <TAB> perl substitution (first match only) <TAB> what it breaks
mutants=$(cat <<'EOF'
PE	fileversion/PeVersionReader.cpp	s/offset > size_ \|\| n > size_ - offset/offset > size_ || n > size_ - offset + 1/	a read may end one byte past the input
PE	fileversion/PeVersionReader.cpp	s/n <= w\.length - \(offset - w\.start\)\)/n < w.length - (offset - w.start))/	a read that ends a window misses it
PE	fileversion/PeVersionReader.cpp	s/if \(rva < va \|\| rva - va >= rawSize\)/if (rva < va || rva - va > rawSize)/	an address just past a section's data maps into it
PE	fileversion/PeVersionReader.cpp	s/if \(length > rawSize - into\)/if (length >= rawSize - into)/	a span that ends exactly at the section's end is refused
PE	fileversion/PeVersionReader.cpp	s/if \(length > rawSize - into\)/if (false)/	a span may run past its section's data
PE	fileversion/PeVersionReader.cpp	s/span->end = std::uint64_t\{rawPointer\} \+ rawSize;/span->end = reader_.size();/	the tree is bounded by the file, not by its section
PE	fileversion/PeVersionReader.cpp	s/if \(at > root_\.end \|\| n > root_\.end - at\)/if (at > root_.end || n >= root_.end - at)/	a tree structure that ends exactly at the section's end is refused
PE	fileversion/PeVersionReader.cpp	s/if \(at > root_\.end \|\| n > root_\.end - at\)/if (at > root_.end)/	a tree structure may run past the section's end
PE	fileversion/PeVersionReader.cpp	s/ \|\| le32\(opt \+ countAt\) <= kResourceDirectoryIndex\)/)/	the resource entry is read beyond NumberOfRvaAndSizes
PE	fileversion/PeVersionReader.cpp	s/le32\(opt \+ countAt\) <= kResourceDirectoryIndex/le32(opt + countAt) < kResourceDirectoryIndex/	NumberOfRvaAndSizes 2 still counts the resource entry
PE	fileversion/PeVersionReader.cpp	s/if \(index < named \|\| /if (/	a named entry is taken for an ID
PE	fileversion/PeVersionReader.cpp	s/\(typeDirectory & kEntryIsDirectory\) == 0 \|\|/false ||/	a data entry at the type level is walked as a directory
PE	fileversion/PeVersionReader.cpp	s/ \|\| std::memcmp\(pe, "PE\\0\\0", 4\) != 0//	the PE signature is not looked at
PE	fileversion/PeVersionReader.cpp	s/\(language & kEntryIsDirectory\) != 0/false/	a language entry marked as a directory is read as data
EXTRACT	fileversion/PeVersionReader.cpp	s/le16\(head \+ 2\) < kFixedFileInfoSize \|\| //	wValueLength below 52 is not looked at
EXTRACT	fileversion/PeVersionReader.cpp	s/le16\(head \+ 2\) < kFixedFileInfoSize/le16(head + 2) <= kFixedFileInfoSize/	wValueLength of exactly 52 is refused
EXTRACT	fileversion/PeVersionReader.cpp	s/value \+ kFixedFileInfoSize > headSize/value + kFixedFileInfoSize >= headSize/	a fixed part that ends the resource is refused
EXTRACT	fileversion/PeVersionReader.cpp	s/if \(name == kLangEnglishUs && !haveEnglish\)/if (name == kLangEnglishUs)/	the last of two US English entries wins
EXTRACT	fileversion/PeVersionReader.cpp	s/if \(name == kLangNeutral\)/if (name == 0xFFFF)/	the neutral language is not preferred
EXTRACT	fileversion/PeVersionReader.cpp	s/\*target = haveEnglish \? english : first;/*target = first;/	US English is not preferred over the first
EXTRACT	fileversion/PeVersionReader.cpp	s/\(keyEnd \+ 2 \+ 3\) & ~std::size_t\{3\}/keyEnd + 2/	the value is not aligned to 4 bytes
EXTRACT	fileversion/PeVersionReader.cpp	s/blockSize < kBlockNeeded \|\| //	a resource too short for the fixed part is read anyway
EXTRACT	fileversion/Pellimor.cpp	s/\*part1 = ms >> 16;/*part1 = (ms >> 16) \& 0xFFu;/	part 1 keeps only its low byte
EXTRACT	fileversion/Pellimor.cpp	s/\*part2 = ms & 0xFFFFu;/*part2 = ms \& 0x7FFFu;/	part 2 loses its top bit
EXTRACT	fileversion/Pellimor.cpp	s/\*part3 = ls >> 16;/*part3 = static_cast<unsigned>(static_cast<short>(ls >> 16));/	part 3 is taken as signed
EXTRACT	fileversion/Pellimor.cpp	s/static_cast<int>\(parts\[3\] & 0xFFFFu\)/static_cast<int>(parts[3] \& 0xFFu)/	part 4 is written as its low byte
PATH	fileversion/JavaPathUtf8.cpp	s/if \(cp == 0 \|\| isLowSurrogate\(cp\)\)/if (isLowSurrogate(cp))/	a NUL ends the path early
PATH	fileversion/JavaPathUtf8.cpp	s/if \(cp == 0 \|\| isLowSurrogate\(cp\)\)/if (cp == 0)/	a lone low surrogate is encoded
PATH	fileversion/JavaPathUtf8.cpp	s/if \(i \+ 1 >= length \|\| !isLowSurrogate\(chars\[i \+ 1\]\)\)/if (i + 1 >= length)/	a high surrogate before any other unit is encoded
PATH	fileversion/JavaPathUtf8.cpp	s/if \(i \+ 1 >= length \|\| !isLowSurrogate\(chars\[i \+ 1\]\)\)/if (!isLowSurrogate(chars[i + 1]))/	a high surrogate at the end reads past the path
PATH	fileversion/JavaPathUtf8.cpp	s/cp = 0x10000 \+ /cp = /	a pair is combined without its offset
PATH	fileversion/JavaPathUtf8.cpp	s/            \+\+i;\n//	the low half of a pair is encoded again
PATH	fileversion/JavaPathUtf8.cpp	s/if \(cp < 0x800\) \{/if (cp < 0x100) {/	U+0100..U+07FF take three bytes
PATH	fileversion/JavaPathUtf8.cpp	s/bytes\[1\] = static_cast<unsigned char>\(0x80 \| \(\(cp >> 6\) & 0x3F\)\);\n        bytes\[2\]/bytes[1] = static_cast<unsigned char>(0x80 | (cp >> 6));\n        bytes[2]/	the middle byte of three keeps bits it must not
PATH	fileversion/JavaPathUtf8.cpp	s/bytes\[0\] = static_cast<unsigned char>\(0xF0 \| \(cp >> 18\)\);/bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 16));/	the first of four bytes is wrong
PATH	fileversion/JavaPathUtf8.cpp	s/if \(n > kPathBufferSize - 1 - used\)/if (n > kPathBufferSize - used)/	a path of PATH_MAX bytes leaves no room for its NUL
PATH	fileversion/JavaPathUtf8.cpp	s/if \(n > kPathBufferSize - 1 - used\)/if (n > kPathBufferSize - 2 - used)/	the longest path is refused
PATH	fileversion/JavaPathUtf8.cpp	s/return refuse\(out\); \/\/ longer/break; \/\/ longer/	a long path is cut short and looked up
PATH	fileversion/JavaPathUtf8.cpp	s/if \(chars == nullptr \|\| length <= 0\)/if (chars == nullptr || length < 0)/	an empty path is looked up
EOF
)

total=0 killed=0
declare -A group_total group_killed
while IFS=$'\t' read -r group file subst what; do
  [[ ",$groups," == *",$group,"* ]] || continue
  cp "$src/$file" "$work/original"
  perl -0pi -e "$subst" "$src/$file"
  if cmp -s "$src/$file" "$work/original"; then
    echo "MUTANT DID NOT APPLY: $file: $subst"; exit 1
  fi
  build_and_test; rc=$?
  cp "$work/original" "$src/$file"
  if [ $rc -eq 2 ]; then
    echo "does not build   $group  $what (not counted)"; tail -5 "$work/build.log"
    continue
  fi
  total=$((total + 1)); group_total[$group]=$(( ${group_total[$group]:-0} + 1 ))
  if [ $rc -ne 0 ]; then
    killed=$((killed + 1)); group_killed[$group]=$(( ${group_killed[$group]:-0} + 1 ))
    echo "killed           $group  $what"
  else
    echo "SURVIVED         $group  $what"
  fi
done <<<"$mutants"
build_and_test >/dev/null 2>&1 || echo "the tree did not come back whole"
for g in PE EXTRACT PATH; do
  [ -n "${group_total[$g]:-}" ] && echo "$g: ${group_killed[$g]:-0} of ${group_total[$g]} killed"
done
echo "all: $killed of $total killed"
[ "${KEEP:-0}" = 1 ] || rm -rf "$work"
