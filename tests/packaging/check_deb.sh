#!/usr/bin/env bash
# Builds the Debian packages from the build tree the way the README says (cpack), checks them
# (file list, versions, dependencies, lintian, hardening-check), installs them with dpkg, runs the
# tool, the jar, a host of its own and the test kit from the installed places against the
# simulated camera, and removes and purges them again, checking that nothing is left. Needs root
# (skipped otherwise, exit 77). Packages for another architecture (ARCH, from a cross build) are
# checked as files, unpacked: they are neither installed nor run.
#   check_deb.sh BUILD_DIR WORK FIXTURES_DIR VERSION [ARCH]
set -uo pipefail
build=$1 work=$2 fixtures=$3 version=$4
native=$(dpkg --print-architecture)
arch=${5:-$native}
here=$(cd "$(dirname "$0")" && pwd)
packages=(libnembrel-jni libnembrel-java nembrel-camera libnembrel-testkit-java)
multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
jni=usr/lib/$multiarch/jni
if [ "$arch" = "$native" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: installing a package needs root"; exit 77
  fi
  for pkg in "${packages[@]}" nembrel; do
    if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'installed'; then
      echo "skipped: $pkg is already installed on this machine; not touching it"; exit 77
    fi
  done
fi
rm -rf "$work" && mkdir -p "$work/run" "$work/java" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
installed=0
cleanup() { [ "$installed" -eq 1 ] && dpkg --purge "${packages[@]}" >/dev/null 2>&1; }
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
grep -i 'warning' "$work/cpack.log" && fail "cpack warned"
debs=()
for pkg in "${packages[@]}"; do
  deb=$(ls "$work"/out/${pkg}_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || { echo "FAIL: no .deb for $pkg"; exit 1; }
  debs+=("$deb")
  [ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "$pkg: version is $(dpkg-deb -f "$deb" Version)"
  grep -q " \./usr/share/doc/$pkg/copyright$" <<<"$(dpkg-deb -c "$deb")" || fail "$pkg: no copyright file"
done

# What goes where: the JNI libraries in the JVM's JNI folder, the jars in /usr/share/java, their
# Maven metadata in /usr/share/maven-repo as maven-repo-helper lays it out.
contents=$(for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done)
maven=usr/share/maven-repo/org/nembrel
# The camera library's own hidapi, when the build has it (not with -DNEMBREL_SYSTEM_HIDAPI=ON).
private_hidapi=
if [ -f "$build/third_party/hidapi/libnembrel-hidapi-hidraw.so.0" ]; then
  private_hidapi=usr/lib/$multiarch/nembrel/libnembrel-hidapi-hidraw.so.0
fi
for f in "$jni/libNembrel.so" "$jni/libPellimor.so" usr/bin/nembrel-camera $private_hidapi \
         "usr/lib/$multiarch/nembrel/libsimcamera.so" "$jni/libNembrelTestKit.so" \
         usr/lib/udev/rules.d/70-nembrel-camera.rules usr/share/man/man1/nembrel-camera.1.gz \
         "usr/share/java/nembrel-$version.jar" usr/share/java/nembrel.jar \
         "usr/share/java/nembrel-testkit-$version.jar" usr/share/java/nembrel-testkit.jar \
         usr/share/doc/libnembrel-testkit-java/examples/host-project/pom.xml; do
  grep -q " \./$f\( \|$\)" <<<"$contents" || fail "the packages lack /$f"
done
for artifact in nembrel nembrel-testkit; do
  for v in "$version" debian; do
    grep -q " \./$maven/$artifact/$v/$artifact-$v\.pom$" <<<"$contents" || fail "no $artifact-$v.pom"
    grep -q " \./$maven/$artifact/$v/$artifact-$v\.jar -> \.\./\.\./\.\./\.\./\.\./java/$artifact-$version\.jar$" <<<"$contents" ||
      fail "no link $artifact-$v.jar to /usr/share/java/$artifact-$version.jar"
  done
done
grep -Eq ' \./usr/lib/[^/ ]+\.so' <<<"$contents" && fail "a library on the linker's path: $contents"
# No ELF file in the packages loads anything relative to where it lies.
"$here/check_runpath.sh" --deb "${debs[@]}" >"$work/runpath.log" 2>&1 ||
  { cat "$work/runpath.log"; fail "a packaged file has a run path that is not absolute"; }
jnideb=${debs[0]} javadeb=${debs[1]} tooldeb=${debs[2]} kitdeb=${debs[3]}
if [ -n "$private_hidapi" ]; then
  # It carries its hidapi, which needs libudev: the system's hidapi is no dependency.
  grep -q " \./$private_hidapi$" <<<"$(dpkg-deb -c "$jnideb")" || fail "libnembrel-jni does not carry /$private_hidapi"
  dpkg-deb -f "$jnideb" Depends | grep -q libudev1 || fail "libnembrel-jni: no dependency on libudev1"
  dpkg-deb -f "$jnideb" Depends | grep -q libhidapi && fail "libnembrel-jni depends on the system's hidapi"
else
  dpkg-deb -f "$jnideb" Depends | grep -q libhidapi-hidraw0 || fail "libnembrel-jni: no dependency on libhidapi-hidraw0"
fi
dpkg-deb -f "$tooldeb" Depends | grep -q "libnembrel-jni (= $version-1)" || fail "nembrel-camera: no dependency on libnembrel-jni"
[ "$(dpkg-deb -f "$javadeb" Architecture)" = all ] || fail "libnembrel-java is not Architecture: all"
[ "$(dpkg-deb -f "$kitdeb" Architecture)" = all ] || fail "libnembrel-testkit-java is not Architecture: all"
dpkg-deb -f "$kitdeb" Depends | grep -q "nembrel-camera (>= $version-1), nembrel-camera (<< $version-1.1~)" ||
  fail "libnembrel-testkit-java: no dependency on its native part in nembrel-camera"
# A host's production install does without the kit: nothing else depends on it.
for deb in "$jnideb" "$javadeb" "$tooldeb"; do
  dpkg-deb -f "$deb" Depends Recommends | grep -q testkit && fail "$deb depends on the test kit"
done
for deb in "$jnideb" "$tooldeb"; do
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$(basename "$deb") is not Architecture: $arch"
done
dpkg-deb -f "$javadeb" Recommends | grep -q 'java17-runtime-headless' || fail "libnembrel-java: does not recommend a Java 17 runtime"
# The jar: compiled for Java 17 (class file major version 61), with its version in the manifest.
dpkg-deb -x "$javadeb" "$work/java" || fail "cannot unpack libnembrel-java"
jar="$work/java/usr/share/java/nembrel-$version.jar"
member() { python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' "$@"; }
manifest=$(member "$jar" META-INF/MANIFEST.MF | tr -d '\r')
for line in "Implementation-Version: $version" "Automatic-Module-Name: nembrel" \
            "Main-Class: nembrel.example.CameraSessionExample"; do
  grep -qx "$line" <<<"$manifest" || fail "the jar's manifest lacks '$line': $manifest"
done
major=$(member "$jar" nembrel/example/CameraSessionExample.class | od -An -tu1 -j6 -N2 | awk '{print $1 * 256 + $2}')
[ "$major" = 61 ] || fail "the jar's classes are for class file version $major, not 61 (Java 17)"

if command -v lintian >/dev/null; then
  # Its scratch files in $work, not in /tmp.
  TMPDIR=$work lintian --pedantic --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1
  grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian reports errors or warnings"
else
  echo "lintian is not installed: not run"
fi

# The shipped ELF files, under ROOT (/ once installed): hardened, stripped, the tool's run path.
check_elves() {
  local root=$1
  local elves=("$root/usr/bin/nembrel-camera" "$root/$jni/libNembrel.so" "$root/$jni/libPellimor.so"
               "$root/usr/lib/$multiarch/nembrel/libsimcamera.so" "$root/$jni/libNembrelTestKit.so")
  [ -z "$private_hidapi" ] || elves+=("$root/$private_hidapi")
  if command -v hardening-check >/dev/null; then
    # Debian 12's own start files (Scrt1.o, crti.o) carry no IBT/SHSTK property, so no binary
    # linked there can show control-flow protection; everything else must be there. (On arm64
    # hardening-check looks for x86 instructions and notes: stack clash protection is "unknown"
    # there, which it does not count as a failure, and control-flow protection "no".)
    hardening-check --nocfprotection "${elves[@]}" >"$work/hardening.log" 2>&1 ||
      { cat "$work/hardening.log"; fail "hardening-check"; }
  else
    echo "hardening-check is not installed: not run"
  fi
  for f in "${elves[@]}"; do
    readelf -S "$f" | grep -Eq ' \.(symtab|debug_[a-z]+|comment) ' && fail "$f is not stripped"
  done
  local runpath
  runpath=$(readelf -d "$root/usr/bin/nembrel-camera" | grep -E '\((RUNPATH|RPATH)\)')
  [ -z "$runpath" ] || fail "the installed tool has a run path: $runpath"
  # The camera library finds its own hidapi in the private folder, by that absolute path only.
  runpath=$(readelf -d "$root/$jni/libNembrel.so" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  if [ -n "$private_hidapi" ]; then
    [ "$runpath" = "/usr/lib/$multiarch/nembrel" ] || fail "libNembrel.so's run path is '$runpath'"
  else
    [ -z "$runpath" ] || fail "libNembrel.so has a run path: $runpath"
  fi
}

if [ "$arch" != "$native" ]; then
  for deb in "${debs[@]}"; do
    dpkg-deb -x "$deb" "$work/unpacked" || fail "cannot unpack $deb"
  done
  check_elves "$work/unpacked"
  [ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
  echo "$arch packages build clean (checked as files: not installed on this $native machine)"
  exit 0
fi

# From here on the packages are on the machine: the trap purges them, also after a failed dpkg -i.
installed=1
dpkg -i "${debs[@]}" >"$work/install.log" 2>&1 || { cat "$work/install.log"; echo "FAIL: dpkg -i"; exit 1; }
files=$(dpkg -L "${packages[@]}")
check_elves ""

# The installed tool loads the installed libraries and its simulated camera, from their paths.
cd "$work/run" || exit 1
[ "$(/usr/bin/nembrel-camera --version | head -n 1)" = "nembrel-camera $version" ] ||
  fail "--version gave '$(/usr/bin/nembrel-camera --version)'"
out=$(/usr/bin/nembrel-camera --version)
for line in "camera library:   /$jni/libNembrel.so" "version library:  /$jni/libPellimor.so" \
            "simulated camera: /usr/lib/$multiarch/nembrel/libsimcamera.so"; do
  grep -qx "$line" <<<"$out" || fail "--version does not say '$line': $out"
done
if [ -n "$private_hidapi" ]; then
  grep -qx "HID library:      /$private_hidapi (the camera library's own hidapi)" <<<"$out" ||
    fail "--version does not name /$private_hidapi: $out"
  # list loads it (and nothing else of the system's hidapi) from its absolute path.
  loaded=$(LD_DEBUG=files /usr/bin/nembrel-camera list 2>&1 | grep -E 'calling init: .*hidapi')
  grep -Eq "calling init: /$private_hidapi\$" <<<"$loaded" || fail "the installed tool's list does not load /$private_hidapi: $loaded"
  grep -q "libhidapi-hidraw" <<<"$loaded" && fail "the installed tool's list loads the system's hidapi: $loaded"
fi
# The tool loads the camera library only for a camera command: ask the loader which file it was.
loaded=$(LD_DEBUG=files /usr/bin/nembrel-camera --simulate=panasonic status 2>&1 | grep -E 'calling init: .*/libNembrel\.so')
grep -Eq "calling init: /usr/lib/$multiarch/jni/libNembrel\.so\$" <<<"$loaded" ||
  fail "the installed tool does not load /$jni/libNembrel.so: $loaded"
# A copy of the installed tool beside another user's planted libraries runs none of them.
"$here/../tools/check_planted.sh" /usr/bin/nembrel-camera "$build/tests/tools/libplanted_library.so" \
  "$fixtures" "$work/planted" >"$work/planted.log" 2>&1
case $? in 0|77) ;; *) cat "$work/planted.log"; fail "a copy of the installed tool ran planted code or failed" ;; esac
out=$(/usr/bin/nembrel-camera --simulate=panasonic session 2>&1) || fail "installed session failed: $out"
grep -Eq '^unselect +0' <<<"$out" || fail "installed session did not reach the release: $out"
out=$(/usr/bin/nembrel-camera version "$fixtures/v1234.dll" 2>&1)
[ "$out" = 1.2.3.4 ] || fail "installed version gave '$out'"
# The example host and a host of our own load both libraries by name from the JVM's default
# library path: no -D setting (and no hsperfdata folder left in /tmp).
if command -v java >/dev/null; then
  out=$(LD_PRELOAD=/usr/lib/$multiarch/nembrel/libsimcamera.so SIMCAM=somia \
        java -XX:-UsePerfData -jar /usr/share/java/nembrel.jar "$fixtures/v1234.dll" 2>&1) ||
    fail "installed Java example failed: $out"
  grep -q '= 1.2.3.4$' <<<"$out" || fail "installed Java example gave no version: $out"
  out=$(java -XX:-UsePerfData "$here/LoadBoth.java" 2>&1) || fail "a host's own System.loadLibrary: $out"
  # The test kit from its installed places: the simulated camera by its absolute path.
  out=$(java -XX:-UsePerfData -cp /usr/share/java/nembrel.jar:/usr/share/java/nembrel-testkit.jar "$here/KitSession.java" 2>&1) ||
    fail "the installed test kit: $out"
  echo "$out"
fi
cd / || exit 1

dpkg -r "${packages[@]}" >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg -r"; }
while read -r f; do
  [ -n "$f" ] && [ ! -d "$f" ] && [ -e "$f" ] && fail "$f is left after dpkg -r"
done <<<"$files"
dpkg --purge "${packages[@]}" >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge"; }
installed=0
for pkg in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'installed'; then
    fail "$pkg is still known to dpkg after the purge"
  fi
done
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "packages build clean, install, run and remove cleanly"
