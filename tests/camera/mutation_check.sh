#!/usr/bin/env bash
# How many small faults the camera library's and the tool's fast tests catch, in five areas: the
# sanitising of text from the device (TEXT), the rule that opens the log (OPEN), the trim and its
# locks (TRIM), the toggles' command bytes and the status read (TOGGLE), and the tool's own rules
# (TOOL: a file name's encoding, the device list). Each mutant below changes one thing in a
# copy of the working tree; the copy is built with AddressSanitizer and UndefinedBehaviorSanitizer
# (an overrun of one byte is a fault even where the output does not show it) and camera_tests is
# run with its area's filter, plus tool_unit_tests for the files the tool shares. A mutant is
# killed when the tests fail (or time out).
# A measurement for people, not a test: no CI runs it. Run it as root, as the log-rule rows of
# camera_tests need (they place files of other owners); as another user they skip, and the OPEN
# mutants they alone catch survive. About 10 s a mutant once the copy is built (one that makes a
# holder keep its lock runs into the 120 s bound): some 10 minutes in all.
#   tests/camera/mutation_check.sh [WORK_DIR]        (default: a new folder under /tmp)
#   MUTANTS=TEXT,OPEN,TRIM,TOGGLE,TOOL  picks areas; SANITIZE=none builds without sanitizers;
#   KEEP=1 keeps the work folder
# Only the O_PATH walk (platform/PathWalk.cpp, with LogFileOpen.cpp) and the OFD locks of LogTrim.cpp are mutated: the
# portable build's branches are not built here.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$(mktemp -d /tmp/nembrel-mutants-XXXXXX)}
groups=${MUTANTS:-TEXT,OPEN,TRIM,TOGGLE,TOOL}
sanitize=${SANITIZE:-address,undefined}
[ "$sanitize" = none ] && sanitize=""
src=$work/src build=$work/build
mkdir -p "$src" "$build"
# The host of the log rows runs as a user of no account: it must be able to reach its folder.
chmod 755 "$work"
# Only what differs is copied, so that a kept work folder is rebuilt for what changed, and for
# nothing else: a file left mutated by a run that was stopped is newer than its object.
(cd "$repo" && git ls-files -co --exclude-standard -z | grep -zv '^build') |
  while IFS= read -r -d '' f; do
    cmp -s "$repo/$f" "$src/$f" || { mkdir -p "$src/$(dirname "$f")" && cp "$repo/$f" "$src/$f"; }
  done
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DNEMBREL_SANITIZE="$sanitize" \
    -DNEMBREL_BUILD_TESTS=ON >"$work/configure.log" 2>&1 || { tail -20 "$work/configure.log"; exit 1; }
fi
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1
camdir=$build/tests/camera/work tooldir=$build/tests/tools/work

# Each area's share of camera_tests: the trim races only where the trim is mutated.
camera_filter() {
  case $1 in
    TEXT | TOGGLE) echo '-Holders/*:Rows/*:Logs/*' ;;
    OPEN) echo '-Holders/TrimRace.*' ;;
    *) echo '*' ;;
  esac
}

# build_and_test GROUP SUITES: 2 when it does not build, else the tests' status.
build_and_test() {
  local targets=(camera_tests) rc=0
  [[ $2 == *tool* ]] && targets+=(tool_unit_tests)
  cmake --build "$build" -j2 --target "${targets[@]}" >"$work/build.log" 2>&1 || return 2
  : >"$work/test.log"
  if [[ $2 == *camera* ]]; then
    mkdir -p "$camdir"
    # A subshell that waits for the tests itself, so that the report of one that aborted goes
    # to the log, not to the terminal.
    (cd "$camdir" && TMPDIR=$camdir timeout 120 "$build/tests/camera/camera_tests" \
      --gtest_filter="$(camera_filter "$1")"; exit $?) >>"$work/test.log" 2>&1 || rc=1
  fi
  if [[ $2 == *tool* ]]; then
    mkdir -p "$tooldir"
    (cd "$tooldir" && timeout 120 "$build/tests/tools/tool_unit_tests"; exit $?) >>"$work/test.log" 2>&1 || rc=1
  fi
  return $rc
}
if ! build_and_test TRIM camera,tool; then
  echo "the unmutated tree does not pass its tests:"; tail -n 30 "$work/test.log" "$work/build.log"; exit 1
fi

# area <TAB> suites <TAB> file <TAB> perl substitution (first match only) <TAB> what it breaks
mutants=$(cat <<'EOF'
TEXT	camera,tool	camera/DeviceText.cpp	s/c >= 0x7F && c <= 0x9F/c >= 0x7F \&\& c < 0x9F/	U+009F (APC) is let through
TEXT	camera,tool	camera/DeviceText.cpp	s/if \(c < 0x061C\)/if (c <= 0x061C)/	the Arabic letter mark is let through
TEXT	camera,tool	camera/DeviceText.cpp	s/\(c >= 0x2060 && c <= 0x206F\)/(c >= 0x2060 \&\& c <= 0x2069)/	the deprecated format controls U+206A..U+206F are let through
TEXT	camera,tool	camera/DeviceText.cpp	s/ \|\| \(c >= 0xFFF9 && c <= 0xFFFB\)//	the interlinear annotation controls are let through
TEXT	camera,tool	camera/DeviceText.cpp	s/\(w >= 0xD800 && w <= 0xDFFF\)/(w >= 0xD800 \&\& w < 0xDFFF)/	a wide U+DFFF is taken for a character
TEXT	camera,tool	camera/DeviceText.cpp	s/if \(b >= 0xC2 && b <= 0xDF\)/if (b >= 0xC0 \&\& b <= 0xDF)/	an overlong two-byte form is decoded
TEXT	camera,tool	camera/DeviceText.cpp	s/low = b == 0xE0 \? 0xA0 : 0x80;/low = 0x80;/	an overlong three-byte form is decoded
TEXT	camera,tool	camera/DeviceText.cpp	s/high = b == 0xED \? 0x9F : 0xBF;/high = 0xBF;/	an encoded surrogate is decoded
TEXT	camera,tool	camera/DeviceText.cpp	s/low = b == 0xF0 \? 0x90 : 0x80;/low = 0x80;/	an overlong four-byte form is decoded
TEXT	camera,tool	camera/DeviceText.cpp	s/b >= 0xF0 && b <= 0xF4/b >= 0xF0 \&\& b <= 0xF7/	lead bytes F5..F7 (beyond U+10FFFF) are decoded
TEXT	camera,tool	camera/DeviceText.cpp	s/        if \(!isContinuation\(s\[i\]\)\) \{\n            return 0;\n        \}\n//	a byte that is no continuation (the terminator too) is taken into a character
TEXT	camera,tool	camera/DeviceText.cpp	s/if \(c < 0x800\) \{/if (c < 0x100) {/	U+0100..U+07FF are encoded in three bytes
TEXT	camera,tool	camera/DeviceText.cpp	s/out\[1\] = static_cast<char>\(0x80 \| \(\(c >> 6\) & 0x3F\)\);\n        out\[2\]/out[1] = static_cast<char>(0x80 | (c >> 6));\n        out[2]/	the middle of three bytes keeps a bit it must not
TEXT	camera,tool	camera/DeviceText.cpp	s/return len - \(lead - 1\) >= need \? len : lead - 1;/return len - (lead - 1) > need ? len : lead - 1;/	a cut line loses the whole character it ends with
TEXT	camera,tool	camera/DeviceText.cpp	s/size_t need = b >= 0xF0 \? 4 : /size_t need = /	a cut line keeps three bytes of a four-byte character
TEXT	camera	camera/LogLine.cpp	s/line\[wholeUtf8Length\(line, sizeof line - 1\)\] = '\\0';/line[sizeof line - 1] = '\\0';/	a long line is cut inside a character
TEXT	camera	camera/LogLine.cpp	s/if \(used \+ n >= size\) \{/if (used + n > size) {/	a long text's terminator is written past its buffer
TEXT	camera	camera/LogLine.cpp	s/if \(c.kind == DeviceChar::kSafe\) \{\n            n = encodeUtf8/if (c.kind != DeviceChar::kInvalidByte) {\n            n = encodeUtf8/	refused characters reach the log as they are
TEXT	camera	camera/Controller.cpp	s/logLine\("dev path= %s", printableText\(selDevice->path, path, sizeof path\)\);/logLine("dev path= %s", selDevice->path);/	the connect logs the device path raw
TEXT	camera	camera/Controller.cpp	s/printableText\(pathOrPlaceholder\(selDevice\), path, sizeof path\)/pathOrPlaceholder(selDevice)/	the release logs the device path raw
TEXT	tool	tools/Printable.cpp	s/\} else if \(c.kind == DeviceChar::kSafe && u < 0x80\) \{/} else if (u < 0x80) {/	control characters reach the terminal
TEXT	tool	tools/Printable.cpp	s/if \(\*used \+ len >= n\) \{/if (*used + len > n) {/	the terminator is written past the room given
TEXT	tool	tools/Printable.cpp	s/if \(c.kind == DeviceChar::kSafe && localeIsUtf8\(\)/if (localeIsUtf8()/	refused characters are shown where the locale can print them
TEXT	tool	tools/Printable.cpp	s/c.kind == DeviceChar::kSafe && localeIsUtf8\(\) && std::iswprint/c.kind == DeviceChar::kSafe \&\& std::iswprint/	an 8-bit locale shows characters it writes as C1 control bytes
TEXT	tool	tools/Printable.cpp	s/strcasecmp\(set, "UTF-8"\) == 0 \|\| //	a locale whose encoding is named UTF-8 shows nothing beyond ASCII
TOOL	tool	tools/FileVersion.cpp	s/        if \(c.kind == DeviceChar::kInvalidByte\) \{\n            return false;/        if (false) {\n            return false;/	a name that is not UTF-8 is looked up
TOOL	tool	tools/FileVersion.cpp	s/full = full \|\| used \+ need > n;/full = full || used + need > n + 1;/	a surrogate pair is written one unit past the room
TOOL	tool	tools/FileVersion.cpp	s/        if \(full\) \{\n            continue;/        if (full) {\n            break;/	a bad byte past the room is not looked at
TOOL	tool	tools/FileVersion.cpp	s/out\[used\+\+\] = static_cast<unsigned short>\(0xDC00 \+ \(cp & 0x3FF\)\);/out[used++] = static_cast<unsigned short>(0xDC00 + (cp >> 10));/	the low half of a pair is wrong
TOOL	tool	tools/DeviceList.cpp	s/if \(d->usage_page < kMinUsagePage\)/if (d->usage_page <= kMinUsagePage)/	a second camera of usage page 2 is called passed over
TOOL	tool	tools/DeviceList.cpp	s/if \(m != kNotCamera && d != found.entry\)/if (m != kNotCamera \&\& d != found.entry \&\& d->usage_page != 2)/	a second camera of usage page 2 is not named
OPEN	camera	platform/PathWalk.cpp	s/if \(!trustedOwner\(st.st_uid\)\) \{/if (false) {/	another user's link is followed
OPEN	camera	platform/PathWalk.cpp	s/return uid == 0 \|\| uid == geteuid\(\);/return uid == geteuid();/	root's own links (as /var/run) are refused
OPEN	camera	platform/PathWalk.cpp	s/if \(policy.linksOneName && st.st_nlink != 1\)/if (false)/	a second name of the host's own link is followed
OPEN	camera	camera/LogFileOpen.cpp	s/kOpenFlags \| O_CREAT \| O_EXCL, 0644/kOpenFlags | O_CREAT, 0644/	a file that another creates meanwhile is taken over
OPEN	camera	platform/PathWalk.cpp	s/if \(\+\+links > policy.maxLinks\)/if (++links >= policy.maxLinks)/	eight links in a row are refused
OPEN	camera	platform/PathWalk.cpp	s/if \(\+\+links > policy.maxLinks\)/if (links++ > policy.maxLinks)/	nine links in a row are followed
OPEN	camera	platform/PathWalk.cpp	s/int h = openat\(dirfd, name, kLookFlags\);/int h = openat(dirfd, name, kLookFlags \& ~O_NOFOLLOW);/	every component is followed unseen
OPEN	camera	platform/PathWalk.cpp	s/restart = true; \/\/ an absolute text/restart = false; \/\/ an absolute text/	an absolute link is resolved from where the walk stands
OPEN	camera	camera/LogFileOpen.cpp	s/policy.mayBeMissing = how == LogOpen::CreateOrAppend;/policy.mayBeMissing = true;/	a trim creates a log
OPEN	camera	platform/PathWalk.cpp	s/if \(err == ENOENT && last && !slash && policy.mayBeMissing\)/if (err == ENOENT \&\& !slash \&\& policy.mayBeMissing)/	a missing directory on the way is created as the log
OPEN	camera	platform/PathWalk.cpp	s/tooLong_ = len > NAME_MAX;/tooLong_ = len >= NAME_MAX;/	the longest name the system allows is refused
OPEN	camera	platform/PathWalk.cpp	s/tooLong_ = len > NAME_MAX;/tooLong_ = len > NAME_MAX + 1;/	a name one byte too long overruns the name buffer
OPEN	camera	camera/LogFileOpen.cpp	s/expected != nullptr && \(st.st_dev != expected->st_dev \|\| st.st_ino != expected->st_ino\)/false/	a file swapped in between the look and the open is taken
OPEN	camera	camera/LogFileOpen.cpp	s/fcntl\(fd, F_SETFL, fl & ~O_NONBLOCK\)/fcntl(fd, F_SETFL, fl)/	the log stays non-blocking
OPEN	camera	platform/PathWalk.cpp	s/if \(name_\[1\] == '\.'\) \{/if (true) {/	"." steps up like ".."
OPEN	camera	camera/LogFileOpen.cpp	s/O_RDWR \| O_APPEND \| O_NOFOLLOW \|/O_RDWR | O_APPEND |/	the final open follows a link swapped in
OPEN	camera	platform/PathWalk.cpp	s/        if \(slash\) \{\n            addText\(policy, name_, "\/"\);\n            return fail\(PathStop::NamesADirectory, name_, 0, 0, false\);\n        \}\n//	a trailing slash on the last name is ignored
OPEN	camera,tool	platform/PathWalk.cpp	s/            if \(last\) \{\n                return fail\(PathStop::NamesADirectory, name_\);\n            \}\n//	a library path that ends in "\/.." is taken for the folder it names
TRIM	camera	camera/LogTrim.cpp	s/bool held\(\) const \{ return trim_ && append_; \}/bool held() const { return trim_; }/	a trim cuts without the append lock
TRIM	camera	camera/LogTrim.cpp	s/trim_ = waitFor\(\[fd\] \{ return tryByte\(fd, F_WRLCK, kTrimByte\); \}\) == Got::Yes;/trim_ = waitFor([fd] { return tryByte(fd, F_WRLCK, kTrimByte); }) != Got::Unsupported;/	a timeout on the trim's lock counts as the lock
TRIM	camera	camera/LogTrim.cpp	s/int fl = locks.held\(\) \? fcntl\(fd, F_GETFL\) : -1;/int fl = fcntl(fd, F_GETFL);/	a trim cuts without its locks
TRIM	camera	camera/LogTrim.cpp	s/const long long deadline = nowMs\(\) \+ kLogLockWaitMs;/const long long deadline = nowMs();/	a lock is never waited for
TRIM	camera	camera/LogTrim.cpp	s/fcntl\(fd, F_SETFL, fl & ~O_APPEND\)/fcntl(fd, F_SETFL, fl)/	the moved lines are appended instead of written in place
TRIM	camera	camera/LogTrim.cpp	s/round < 8 && dst >= 0/round < 1 \&\& dst >= 0/	lines appended during the trim are cut off
TRIM	camera	camera/LogTrim.cpp	s/            batch = have - pos; \/\/ a line longer than the buffer goes in pieces; or the last line/            if (atEnd) break;\n            batch = have - pos;/	a last line without its line end is dropped
TRIM	camera	camera/LogTrim.cpp	s/Move\{src, now, dst\}/Move{src, now - 1, dst}/	the last byte is left behind
TRIM	camera	camera/LogTrim.cpp	s/    if \(cut != 0\) \{\n        return cut;/    if (true) {\n        return cut;/	a log that begins with a long line is not cut behind it
TRIM	camera	camera/LogTrim.cpp	s/return end < 0 \|\| end == size \? end : end \+ 1;/return end;/	the kept text begins with the line end before it
TRIM	camera	camera/LogTrim.cpp	s/return end < 0 \|\| end == size \? end : end \+ 1;/return end < 0 ? end : 0;/	a log that begins with a long line is kept whole
TRIM	camera	camera/LogTrim.cpp	s/    if \(size < kLogTrimSize\) \{\n        return; \/\/ untouched/    if (size <= kLogTrimSize) {\n        return; \/\/ untouched/	a log of exactly the limit is not trimmed
TRIM	camera	camera/LogTrim.cpp	s/const long long deadline = nowMs\(\) \+ kLogLockWaitMs;/const long long deadline = nowMs() + 10 * kLogLockWaitMs;/	a lock is waited for ten times its bound
TRIM	camera	camera/LogTrim.cpp	s/return c == '\\n' \|\| c == '\\0';/return c == '\\n';/	a NUL no longer ends a line
TRIM	camera	camera/LogTrim.cpp	s/                return start \+ i;/                return start + i - 1;/	the kept text begins with the line end before it
TRIM	camera	camera/LogTrim.cpp	s/                while \(ftruncate/                while (false \&\& ftruncate/	the file is not cut to what was kept
TRIM	camera	camera/LogTrim.cpp	s/            if \(batch > 0 && static_cast<long long>\(i \+ 1 - pos\) > gap\) \{\n                break;\n            \}\n//	a write moves more than the distance its lines move by
TRIM	camera	camera/LogTrim.cpp	s/return waitFor\(\[fd\] \{ return tryByte\(fd, F_RDLCK, kAppendByte\); \}\) == Got::Yes;/return false;/	a line is written without the append lock
TRIM	camera	camera/LogTrim.cpp	s/void unlockLineWrite\(int fd\)\n\{\n#if NEMBREL_HAVE_OFD_LOCKS\n    releaseByte\(fd, kAppendByte\);/void unlockLineWrite(int fd)\n{\n#if NEMBREL_HAVE_OFD_LOCKS\n    (void)fd;/	a line keeps the append lock after it is written
TRIM	camera	camera/LogTrim.cpp	s/    if \(buf == nullptr \|\| nothingToCut\(fd, size, buf\)\) \{/    if (buf == nullptr) {/	a log that needs no cut takes the trim's locks all the same
TOGGLE	camera	camera/Protocol.h	s/kLightOffMask = 0x0F,/kLightOffMask = 0x07,/	light off drops the freeze bit
TOGGLE	camera	camera/Protocol.h	s/kLightOffMask = 0x0F,/kLightOffMask = 0xEF,/	light off keeps the bits the camera does not use
TOGGLE	camera	camera/CameraCommands.cpp	s/b = static_cast<unsigned char>\(s \| t.bit\);/b = static_cast<unsigned char>(s ^ t.bit);/	light on toggles the bit instead of setting it
TOGGLE	camera	camera/Protocol.h	s/kZoomOffMask = 0x1B,/kZoomOffMask = 0x13,/	zoom off drops the freeze bit
TOGGLE	camera	camera/Protocol.h	s/kZoomOffMask = 0x1B,/kZoomOffMask = 0xFB,/	zoom off keeps the bits the camera does not use
TOGGLE	camera	camera/CameraCommands.cpp	s/&CHIDWrapperJ::statusZoom, kStatusZoom,/\&CHIDWrapperJ::statusZoom, kStatusZoom | kStatusFreezed,/	zoom on also freezes
TOGGLE	camera	camera/CameraCommands.cpp	s/&CHIDWrapperJ::statusZoom, kStatusZoom,/\&CHIDWrapperJ::statusFreezed, kStatusZoom,/	zoom is read from the freeze bit
TOGGLE	camera	camera/CameraCommands.cpp	s/unsigned s = static_cast<unsigned>\(status\) & 0xFF;\n    bool on = \(this->\*t.isOn\)/unsigned s = static_cast<unsigned>(status);\n    bool on = (this->*t.isOn)/	light works on the stored status unmasked
TOGGLE	camera	camera/Controller.cpp	s/if \(m != nullptr && m->notice_length != 0 && n == m->notice_length\)/if (n == 7)/	a 7-byte report of the Panasonic model is skipped
TOGGLE	camera	camera/Controller.cpp	s/    if \(n <= 0\) \{/    if (n < 0) {/	an empty read is taken for a status
TOGGLE	camera	camera/Controller.cpp	s/status = static_cast<short>\(buf\[0\]\);/status = static_cast<short>(static_cast<signed char>(buf[0]));/	a status byte of 0x80 or more is stored negative

TRIM	camera	camera/LogTrim.cpp	s/void unlockLineWrite\(int fd\) \{ releaseByte\(fd, kAppendByte\); \}/void unlockLineWrite(int fd) { (void)fd; }/	a line keeps the append lock after it is written
TOGGLE	camera	camera/Nembrel.cpp	s/b = static_cast<unsigned char>\(s & 0x0F\);/b = static_cast<unsigned char>(s \& 0x07);/	light off drops the freeze bit
TOGGLE	camera	camera/Nembrel.cpp	s/b = static_cast<unsigned char>\(s & 0x0F\);/b = static_cast<unsigned char>(s \& 0xEF);/	light off keeps the bits the camera does not use
TOGGLE	camera	camera/Nembrel.cpp	s/b = static_cast<unsigned char>\(s \| 0x10\);/b = static_cast<unsigned char>(s ^ 0x10);/	light on toggles the bit instead of setting it
TOGGLE	camera	camera/Nembrel.cpp	s/b = static_cast<unsigned char>\(s & 0x1B\);/b = static_cast<unsigned char>(s \& 0x13);/	zoom off drops the freeze bit
TOGGLE	camera	camera/Nembrel.cpp	s/b = static_cast<unsigned char>\(s & 0x1B\);/b = static_cast<unsigned char>(s \& 0xFB);/	zoom off keeps the bits the camera does not use
TOGGLE	camera	camera/Nembrel.cpp	s/b = static_cast<unsigned char>\(s \| 0x04\);/b = static_cast<unsigned char>(s | 0x0C);/	zoom on also freezes
TOGGLE	camera	camera/Nembrel.cpp	s/bool on = \(s & kStatusZoom\) != 0;/bool on = (s \& kStatusFreezed) != 0;/	zoom is read from the freeze bit
TOGGLE	camera	camera/Nembrel.cpp	s/unsigned s = static_cast<unsigned>\(status\) & 0xFF;\n    bool on = statusLight/unsigned s = static_cast<unsigned>(status);\n    bool on = statusLight/	light works on the stored status unmasked
TOGGLE	camera	camera/Nembrel.cpp	s/if \(n == 7 && isSomia\)/if (n == 7)/	a 7-byte report of the Panasonic model is skipped
TOGGLE	camera	camera/CameraCommands.cpp	s/logWriteFailure\("  Write FAILED! Error reported was: %s"\);\n        return 0;/logWriteFailure("  Write FAILED! Error reported was: %s");\n        return r;/	a failed light write gives -1 instead of 0
EOF
)

total=0 killed=0
declare -A group_total group_killed
while IFS=$'\t' read -r group suites file subst what; do
  [[ ",$groups," == *",$group,"* ]] || continue
  cp "$src/$file" "$work/original"
  perl -0pi -e "$subst" "$src/$file"
  if cmp -s "$src/$file" "$work/original"; then
    echo "MUTANT DID NOT APPLY: $file: $subst"; exit 1
  fi
  build_and_test "$group" "$suites"; rc=$?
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
build_and_test TRIM camera,tool >/dev/null 2>&1 || echo "the tree did not come back whole"
for g in TEXT OPEN TRIM TOGGLE TOOL; do
  [ -n "${group_total[$g]:-}" ] && echo "$g: ${group_killed[$g]:-0} of ${group_total[$g]} killed"
done
echo "all: $killed of $total killed"
[ "${KEEP:-0}" = 1 ] || rm -rf "$work"
