#!/usr/bin/env bash
# nembrel-camera from the outside: what it prints and the exit codes scripts rely on.
#   check_tool.sh TOOL SIMCAMERA_LIB OPEN_FAILS_LIB ODD_STRINGS_LIB OTHER_LIB FIXTURES_DIR WORK CASES MODEL...
# CASES: a model's name (a simulated camera of it), none (no camera), cli (help, usage, version).
# OTHER_LIB is any shared library that is not the simulated camera. Each MODEL is a record of the
# table of models, name:Title:vendor:product:order-offset:command-length, all of them in order.
set -uo pipefail
tool=$1 simlib=$2 failopens=$3 oddstrings=$4 otherlib=$5 fixtures=$6 work=$7 cases=$8
shift 8
models=("$@")
# Some rows preload the simulated camera themselves; a sanitizer build must let it come first.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0

# expect RC 'PATTERN|PATTERN...' -- COMMAND...: the exit code, and each extended regular
# expression matching some line of stdout+stderr.
expect() {
  local rc=$1 patterns=$2; shift 3
  local out got
  out=$("$@" 2>&1); got=$?
  if [ "$got" -ne "$rc" ]; then
    echo "FAIL ($*): exit code $got, expected $rc"; echo "$out" | sed 's/^/    /'
    failures=$((failures + 1)); return
  fi
  local IFS='|'
  for p in $patterns; do
    if ! grep -Eq -- "$p" <<<"$out"; then
      echo "FAIL ($*): no line matches '$p'"; echo "$out" | sed 's/^/    /'
      failures=$((failures + 1))
    fi
  done
}

# refute 'PATTERN' -- COMMAND...: no line of stdout+stderr matches.
refute() {
  local pattern=$1; shift 2
  local out
  out=$("$@" 2>&1)
  if grep -Eq -- "$pattern" <<<"$out"; then
    echo "FAIL ($*): a line matches '$pattern'"; echo "$out" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

# "a, b or c" of the models' field N (1 the name, 2 the title, ...) joined by SEP and LAST.
joined() {
  local field=$1 sep=$2 last=$3 i out= value
  for i in "${!models[@]}"; do
    value=$(cut -d: -f"$field" <<<"${models[$i]}")
    if [ "$i" -eq 0 ]; then out=$value
    elif [ "$i" -eq $((${#models[@]} - 1)) ]; then out="$out$last$value"
    else out="$out$sep$value"; fi
  done
  printf '%s' "$out"
}

camera_cases() {
  local m=$1 record= r
  for r in "${models[@]}"; do [ "${r%%:*}" = "$m" ] && record=$r; done
  [ -n "$record" ] || { echo "no model '$m' among: ${models[*]}"; exit 2; }
  local vid pid offset written order
  IFS=: read -r _ _ vid pid offset written <<<"$record"
  order=$((offset + 2))
  local sim=(--simulate="$m")
  expect 0 "^\*  2 $vid   $pid    0xff00 +/dev/hidraw1|^   1 046d   c52b    0x0001|init\(\) gives $order\." \
    -- "$tool" "${sim[@]}" list
  expect 0 "^init +$order  |^selectDevice +1  connected to /dev/hidraw1|^openDevice +1  powered on|^getStatus +-?[0-9]+  |^toggleLight +$written  written|^toggleZoom +$written  written|^freeze +0  written|^unfreeze +0  written|^save +0  written|^resume +1  sent|^unselect +0  camera powered off|^log: $work/HIDWrapperJ.log" \
    -- "$tool" "${sim[@]}" session
  tail -n 1 HIDWrapperJ.log | grep -q $'\tClose logfile.$' ||
    { echo "FAIL: the session's log does not end with its release"; failures=$((failures + 1)); }
  # Each single command brings the camera up first, and names what it did.
  expect 0 "^openDevice +1|^getStatus +-?[0-9]+  .*status 0x[0-9a-f][13579bdf] \(power" -- "$tool" "${sim[@]}" status
  expect 0 "^toggleLight +$written  written" -- "$tool" "${sim[@]}" light
  expect 0 "^toggleZoom +$written  written; status 0x[0-9a-f]{2} \(.*zoom" -- "$tool" "${sim[@]}" zoom
  expect 0 "^freeze +0  written" -- "$tool" "${sim[@]}" freeze
  expect 0 "^unfreeze +0  written" -- "$tool" "${sim[@]}" unfreeze
  expect 0 "^save +0  written" -- "$tool" "${sim[@]}" save
  expect 0 "^resume +1  sent" -- "$tool" "${sim[@]}" resume
  expect 0 "^selectDevice +1|^unselect +0  camera powered off" -- "$tool" "${sim[@]}" release
  if "$tool" "${sim[@]}" release 2>&1 | grep -q '^openDevice'; then
    echo "FAIL: release powered the camera on first"; failures=$((failures + 1))
  fi
  # Every camera command says where its log is; --simulate with a blank works like with "=".
  expect 0 "^\(simulated $m camera\)|^log: $work/HIDWrapperJ.log$" -- "$tool" --simulate "$m" status
  # The log as it really is: through a link, the file the link leads to.
  mkdir -p "$work/linked" && ln -sf ../elsewhere.log "$work/linked/HIDWrapperJ.log"
  expect 0 "^log: $work/elsewhere.log$" -- sh -c 'cd "$1" && shift && exec "$@"' - "$work/linked" "$tool" "${sim[@]}" light
  # No log could be written: said so, with the camera library's own reason when it gives one.
  local reason= camera
  camera=$("$tool" --version | sed -n 's/^camera library: *//p')
  # grep reads to the end: with -q it could leave early and pipefail would take readelf's SIGPIPE
  # for a library without the export.
  if readelf --dyn-syms -W "$camera" | grep ' getLogProblem$' >/dev/null; then
    reason=' \(.+\)'
  fi
  mkdir -p "$work/dirlog/HIDWrapperJ.log"
  expect 0 "^log: none$reason$" \
    -- sh -c 'cd "$1" && shift && exec "$@"' - "$work/dirlog" "$tool" "${sim[@]}" session
  local as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null &&
     ! "${as_nobody[@]}" test -r "$camera"; then
    echo "skip: the ordinary user's rows: uid 65534 cannot reach the build tree $(dirname "$tool")"
  elif [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    # An ordinary user in a folder of root's: no log, neither "/HIDWrapperJ.log" nor any other.
    mkdir -p "$work/roots" && chmod 755 "$work/roots"
    expect 0 "^log: none$reason$" \
      -- sh -c 'cd "$1" && shift && exec "$@"' - "$work/roots" "${as_nobody[@]}" "$tool" "${sim[@]}" status
    touch "$work/roots/HIDWrapperJ.log" && chmod 644 "$work/roots/HIDWrapperJ.log"
    expect 0 "^log: none$reason$" \
      -- sh -c 'cd "$1" && shift && exec "$@"' - "$work/roots" "${as_nobody[@]}" "$tool" "${sim[@]}" status
    [ -s "$work/roots/HIDWrapperJ.log" ] && { echo "FAIL: another user's log was written"; failures=$((failures + 1)); }
  fi
  # The simulated camera's record (SIMCAM_RECORD) where others may have put something under its
  # name: a FIFO is never waited on, a second name of another file is never written; a file of
  # its own is, as before.
  local rec="$work/rec.txt"
  rm -f "$rec"
  expect 0 "^toggleLight +$written  written" -- env SIMCAM_RECORD="$rec" "$tool" "${sim[@]}" light
  grep -q '^write ' "$rec" 2>/dev/null || { echo "FAIL: SIMCAM_RECORD recorded nothing"; failures=$((failures + 1)); }
  # Also from a process started with its standard input closed, where the record may be descriptor
  # 0 (in a folder that refuses the log, which would otherwise take it first).
  local closed="$work/stdin-closed"
  rm -rf "$closed" && mkdir -p "$closed/HIDWrapperJ.log"
  expect 0 "^toggleLight +$written  written" -- sh -c 'cd "$1" && shift && exec "$@" <&-' - "$closed" \
    env SIMCAM_RECORD=rec.txt "$tool" "${sim[@]}" light
  grep -q '^write ' "$closed/rec.txt" 2>/dev/null ||
    { echo "FAIL: SIMCAM_RECORD recorded nothing without standard input"; failures=$((failures + 1)); }
  rm -rf "$closed"
  rm -f "$rec" && mkfifo "$rec"
  expect 0 "^toggleLight +$written  written|SIMCAM_RECORD: nothing is recorded \(rec.txt: not a regular file\)" \
    -- timeout 10 env SIMCAM_RECORD="$rec" "$tool" "${sim[@]}" light
  rm -f "$rec" && echo kept >"$work/victim" && ln "$work/victim" "$rec"
  expect 0 "SIMCAM_RECORD: nothing is recorded \(rec.txt: more than one hard link\)" \
    -- env SIMCAM_RECORD="$rec" "$tool" "${sim[@]}" light
  [ "$(cat "$work/victim")" = kept ] || { echo "FAIL: SIMCAM_RECORD wrote through a second name"; failures=$((failures + 1)); }
  rm -f "$rec" "$work/victim"
  # The pauses of a simulated session are virtual: seconds of them take no time.
  local start end
  start=$(date +%s%N)
  "$tool" "${sim[@]}" session >/dev/null 2>&1
  end=$(date +%s%N)
  if [ $(((end - start) / 1000000)) -gt 3000 ]; then
    echo "FAIL: a simulated session took $(((end - start) / 1000000)) ms: its pauses were real"; failures=$((failures + 1))
  fi
  # A camera that is there but does not open: exit 4 and a reason for the node it tried.
  expect 4 "^selectDevice +0  could not open|/dev/hidraw1 " \
    -- env LD_PRELOAD="$simlib:$failopens" SIMCAM="$m" "$tool" session
  expect 4 "^selectDevice +0  could not open" \
    -- env LD_PRELOAD="$simlib:$failopens" SIMCAM="$m" "$tool" light
}

no_camera_cases() {
  # Without --simulate the tool takes the devices as they are: here the simulated list.
  local sim=(env LD_PRELOAD="$simlib")
  # Every model, in the table's order: each "a Title camera (USB id v:p)" ("an" before a vowel)
  # and "v:p, ... or v:p".
  local r title vid pid article named= ids= any
  for r in "${models[@]}"; do
    IFS=: read -r _ title vid pid _ <<<"$r"
    article=a
    case $title in [AEIOU]*) article=an ;; esac
    named="$named.* $article $title camera \(USB id $vid:$pid\)"
    ids="$ids.*$vid:$pid"
  done
  any=$(for r in "${models[@]}"; do IFS=: read -r _ _ vid pid _ <<<"$r"; printf '%s:%s\n' "$vid" "$pid"; done |
    sed -e ':a' -e 'N' -e '$!ba' -e 's/\n\([^\n]*\)$/ or \1/' -e 's/\n/, /g')
  expect 3 "^No HID devices|^No camera: the HID layer lists no device at all\. $named|^Next: 'lsusb' \(package usbutils\) .*$any" \
    -- "${sim[@]}" SIMCAM=none "$tool" list
  # Which cameras it looks for, and what to check next.
  expect 3 "^init +0  no HID devices|^No camera: the HID layer lists no device at all\. $named|^Next: 'lsusb' \(package usbutils\) .*$any" \
    -- "${sim[@]}" SIMCAM=none "$tool" session
  # -v names where the camera library's HID functions come from: here the list preloaded.
  expect 3 "^nembrel-camera: the HID functions are those of $simlib$" -- "${sim[@]}" SIMCAM=none "$tool" -v session
  expect 3 "^No camera: none of the HID devices is a camera $ids|'lsusb'" -- "${sim[@]}" SIMCAM=other "$tool" list
  # Whether this system has hidraw nodes at all is the system's, not the HID list's.
  if compgen -G '/dev/hidraw*' >/dev/null; then
    refute "no /dev/hidraw\* node" -- "${sim[@]}" SIMCAM=none "$tool" session
  else
    expect 3 "^This system shows no /dev/hidraw\* node at all: in a container or a virtual machine" \
      -- "${sim[@]}" SIMCAM=none "$tool" session
  fi
  # A typo in SIMCAM is no silent "no camera".
  expect 3 "^simulated camera: unknown SIMCAM value 'panasonik'; valid values: $(joined 1 ', ' ', '), both, none, other" \
    -- "${sim[@]}" SIMCAM=panasonik "$tool" list
  # What the device says reaches the terminal escaped, whole, in any locale.
  local odd=(env LD_PRELOAD="$simlib:$oddstrings")
  expect 0 '^   1 046d   c52b    0x0001     /dev/hid\\x1b\]0;x +M\\u00fcller \\x1b\[31mred\\x07 / $|^\*  2 04da   091a    0xff00     /dev/hidraw1\\x0d +Panasonic\\x0a\\u202e / $' \
    -- "${odd[@]}" LC_ALL=C "$tool" list
  expect 0 '^   1 046d   c52b    0x0001     /dev/hid\\x1b\]0;x +Müller \\x1b\[31mred\\x07 / $|Panasonic\\x0a\\u202e / $' \
    -- "${odd[@]}" LC_ALL=C.UTF-8 "$tool" list
  expect 4 'the HID layer said: gone \\x1b\[2J\\u00e9|/dev/hidraw1\\x0d' -- "${odd[@]}" LC_ALL=C "$tool" session
  refute $'\x1b' -- "${odd[@]}" LC_ALL=C.UTF-8 "$tool" session
  refute $'\xe2\x80\xae' -- "${odd[@]}" LC_ALL=C.UTF-8 "$tool" list
  expect 3 "^init +0  " -- "${sim[@]}" SIMCAM=none "$tool" light
  expect 3 "^   1 046d|1 HID device\(s\), none of them a camera" -- "${sim[@]}" SIMCAM=other "$tool" list
  expect 3 "^init +-1  HID devices, but no $(joined 2 ', ' ' or ') camera" -- "${sim[@]}" SIMCAM=other "$tool" session
  expect 3 "^init +-1  " -- "${sim[@]}" SIMCAM=other "$tool" release
}

cli_cases() {
  local cmd
  for cmd in list session status light zoom freeze unfreeze save resume release version help; do
    expect 0 "^  $cmd " -- "$tool" --help
  done
  expect 0 "^Exit codes:|^  3  no camera found|^  4  a camera was found but could not be opened|--simulate=MODEL|^  --camera-library=PATH|^  --simulated-camera=PATH|^  -v, --verbose" -- "$tool" -h
  # The command "help" prints what --help does; the two lists of commands begin without a comma.
  expect 0 "^Exit codes:|^  release |^The camera commands \(session, status, |written\. list, doctor, version,$" -- "$tool" help
  expect 2 "no command given" -- "$tool"
  # Usage errors, each with the nearest command or option when there is a near one.
  expect 2 "unknown command 'frob'$" -- "$tool" frob
  expect 2 "--log-dir and --json are options of 'doctor' only" -- "$tool" --json list
  expect 2 "'doctor' takes no argument" -- "$tool" doctor now
  expect 2 "unknown command 'relase'; did you mean 'release'\?" -- "$tool" relase
  expect 2 "unknown command 'stauts'; did you mean 'status'\?" -- "$tool" stauts
  expect 2 "unknown command 'verison'; did you mean 'version'\?" -- "$tool" verison x.dll
  expect 2 "unknown option '--frob'$" -- "$tool" --frob list
  expect 2 "unknown option '--simulte'; did you mean '--simulate'\?" -- "$tool" --simulte=somia list
  expect 0 "^\(simulated somia camera\)" -- "$tool" --verb --simulate=somia list
  expect 2 "ambiguous option '--sim' \(--simulate, --simulated-camera\)" -- "$tool" --sim=somia list
  expect 2 "unknown option '-x'$" -- "$tool" -x list
  expect 2 "--simulate takes a model" -- "$tool" list --simulate
  expect 2 "'version' takes one path" -- "$tool" version
  expect 2 "'version' takes one path" -- "$tool" version a.dll b.dll
  expect 2 "'light' takes no argument" -- "$tool" light now
  expect 2 "--simulate takes $(joined 1 ', ' ' or '), not 'both'" -- "$tool" --simulate=both list
  expect 2 "--simulate takes $(joined 1 ', ' ' or '), not 'both'" -- "$tool" --simulate both version x.dll
  expect 0 "^1\.2\.3\.4$" -- "$tool" version "$fixtures/v1234.dll"
  expect 0 "^65535\.0\.65535\.7$" -- "$tool" version "$fixtures/v65535.dll"
  # A resource that says 0.0.0.0 is a version read, not a failure.
  expect 0 "^0\.0\.0\.0$" -- "$tool" version "$fixtures/v0000.dll"
  refute "no readable version|\(" -- "$tool" version "$fixtures/v0000.dll"
  expect 0 "^0\.0\.0\.1$" -- "$tool" version "$fixtures/v0001.dll"
  # 0.0.0.0, and the library's reason for it.
  expect 1 "^0\.0\.0\.0$|^nembrel-camera: .*/no-version\.dll: no version resource \(NoVersionResource\)$" \
    -- "$tool" version "$fixtures/no-version.dll"
  expect 1 "^0\.0\.0\.0$|: no such file or directory \(Missing\)$" -- "$tool" version "$work/missing.dll"
  expect 1 "^0\.0\.0\.0$|/plain\.txt: not a PE file \(NotPeFile\)$" -- "$tool" version "$fixtures/plain.txt"
  expect 1 "^0\.0\.0\.0$|: not a regular file \(NotRegularFile\)$" -- "$tool" version "$fixtures"
  # A name beyond Latin-1 is handed over whole, as UTF-8.
  cp "$fixtures/v1234.dll" "$work/ωmega.dll"
  expect 0 "^1\.2\.3\.4$" -- "$tool" version "$work/ωmega.dll"
  # A name that is not UTF-8 is refused, never looked up as the name it would become as a Java
  # string (each bad byte U+FFFD), which another user may have planted: a Latin-1 byte, an
  # overlong slash, an encoded surrogate, 0xFF.
  cp "$fixtures/v1234.dll" "$work/x"$'\xef\xbf\xbd'".dll"
  local bad
  for bad in $'\xe9' $'\xc0\xaf' $'\xed\xa0\x80' $'\xff'; do
    expect 2 "^nembrel-camera: $work/x\\\\x[0-9a-f]{2}.*: the name is not valid UTF-8" -- "$tool" version "$work/x$bad.dll"
    refute "1\.2\.3\.4" -- "$tool" version "$work/x$bad.dll"
  done
  # --help, usage errors and a file's version do not load the camera library: no log here.
  [ -e "$work/HIDWrapperJ.log" ] && { echo "FAIL: a command that does not drive the camera left a log"; failures=$((failures + 1)); }
  # GNU style: options after the command, the model after a blank, '--' ends the options.
  expect 0 "^\(simulated somia camera\)|^\*  2 301c   da11 " -- "$tool" list --simulate somia
  expect 2 "unknown command '--help'" -- "$tool" -- --help
  # --simulate asks the loaded libraries, not an inherited variable: the simulated list, not
  # the real devices.
  expect 0 "^\(simulated panasonic camera\)|^\*  2 04da   091a " -- env NEMBREL_CAMERA_SIMULATED=panasonic "$tool" --simulate=panasonic list
  expect 0 "^\(simulated panasonic camera\)|^\*  2 04da   091a " -- env NEMBREL_CAMERA_SIMULATED=1 "$tool" --simulate=panasonic list
  # The library files: named by --version, chosen by an option, named as loaded with -v.
  local camera simulator
  camera=$("$tool" --version | sed -n 's/^camera library: *//p')
  simulator=$("$tool" --version | sed -n 's/^simulated camera: *//p')
  expect 0 "^nembrel-camera [0-9]+\.[0-9]+\.[0-9]+$|^camera library: +/.*/libNembrel\.so$|^version library: +/.*/libPellimor\.so$|^simulated camera: +/.*/libsimcamera\.so$" \
    -- "$tool" --version
  expect 0 "^camera library: +/elsewhere/libNembrel\.so$" -- "$tool" --camera-library=/elsewhere/libNembrel.so --version
  expect 0 "^nembrel-camera: loaded the simulated camera, $simulator$|^nembrel-camera: the HID functions are those of $simulator$|^nembrel-camera: loaded the camera library, $camera$" \
    -- "$tool" -v --simulate=somia status
  refute "^nembrel-camera: loaded" -- "$tool" --simulate=somia status
  expect 1 "^nembrel-camera: the camera library could not be loaded from $work/missing.so: $work/missing.so: No such file" \
    -- "$tool" --camera-library="$work/missing.so" status
  expect 1 "^nembrel-camera: the version library could not be loaded from $work/missing.so: " \
    -- "$tool" --version-library="$work/missing.so" version "$fixtures/v1234.dll"
  # A relative path is taken from the working directory; a link of this user's is followed to
  # the file it leads to, which -v names.
  mkdir -p "$work/libs" && ln -sf "$camera" "$work/libs/linked.so"
  expect 0 "^nembrel-camera: loaded the camera library, $camera$" \
    -- sh -c 'cd "$1" && shift && exec "$@"' - "$work" "$tool" -v --camera-library=libs/linked.so --simulate=panasonic status
  # A file that is not a library, or not a regular file (a FIFO must not hang the tool).
  mkfifo "$work/libs/fifo.so"
  expect 1 "could not be loaded from $work/libs/fifo.so: $work/libs/fifo.so is not a regular file" \
    -- timeout 10 "$tool" --camera-library="$work/libs/fifo.so" status
  cp "$fixtures/v1234.dll" "$work/libs/notalib.so"
  # The loader's own reason follows.
  expect 1 "^nembrel-camera: the camera library could not be loaded from $work/libs/notalib.so: .*notalib\.so: .+" \
    -- "$tool" --camera-library="$work/libs/notalib.so" status
  # A library that loads but is not the camera library: refused by the first export it lacks.
  expect 1 "^nembrel-camera: the camera library has no 'init': is it libNembrel\?$" \
    -- "$tool" --camera-library="$otherlib" status
  # A library in the simulated camera's place that is not it: refused, the real camera untouched.
  expect 5 "is not the simulated camera.*refusing to drive a real camera" \
    -- "$tool" --simulated-camera="$otherlib" --simulate=panasonic status
  # A HID library that comes ahead of the simulated camera (preloaded): refused the same way.
  local hidapi
  hidapi=$("$tool" --version | sed -n 's/^HID library: *\([^ ]*\).*/\1/p')
  expect 5 "the simulated camera did not take the HID layer's place \((nembrel_)?hid_enumerate comes from .*hidapi.*\); refusing" \
    -- env LD_PRELOAD="$hidapi" "$tool" --simulate=panasonic status
  expect 5 "^nembrel-camera: the simulated camera could not be loaded from $work/missing.so: " \
    -- "$tool" --simulated-camera="$work/missing.so" --simulate=somia list
  expect 2 "--camera-library takes PATH" -- "$tool" status --camera-library
  expect 2 "ambiguous option '--ver' \(--version-library, --verbose, --version\)" -- "$tool" --ver
}

case $cases in
  none) no_camera_cases ;;
  cli) cli_cases ;;
  *) camera_cases "$cases" ;;
esac
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed ($cases)"
