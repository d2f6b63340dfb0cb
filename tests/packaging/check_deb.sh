#!/usr/bin/env bash
# Checks the Debian packages that dpkg-buildpackage made (in DEB_DIR) as files: what goes where,
# the versions and dependencies, the jar, and the shipped ELF files hardened and stripped, with
# no run path. Installing and running them is autopkgtest's (debian/tests), which
# check_debian.sh runs.
#   check_deb.sh DEB_DIR VERSION ARCH
set -uo pipefail
out=$1 version=$2 arch=$3
here=$(cd "$(dirname "$0")" && pwd)
packages=(libnembrel-jni libnembrel-java nembrel-camera libnembrel-testkit-java libnembrel-java-doc libnembrel-testkit-java-doc)
multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
jni=usr/lib/$multiarch/jni
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/java" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
debs=()
for pkg in "${packages[@]}"; do
  deb=$(ls "$out"/${pkg}_*.deb 2>/dev/null | head -n 1)
  if [ -z "$deb" ]; then
    # An architecture's build (-B) makes only its own packages.
    case $pkg in libnembrel-jni|nembrel-camera) fail "no .deb for $pkg" ;; esac
    debs+=("")
    continue
  fi
  debs+=("$deb")
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$pkg: version is $(dpkg-deb -f "$deb" Version)"
  grep -q " \./usr/share/doc/$pkg/copyright$" <<<"$(dpkg-deb -c "$deb")" || fail "$pkg: no copyright file"
done
jnideb=${debs[0]} javadeb=${debs[1]} tooldeb=${debs[2]} kitdeb=${debs[3]} docdeb=${debs[4]} kitdocdeb=${debs[5]}
indep=0
[ -n "$javadeb" ] && indep=1
# What goes where: the JNI libraries in the JVM's JNI folder, the jars in /usr/share/java, their
# Maven metadata in /usr/share/maven-repo as maven-repo-helper lays it out, with the sources and
# Javadoc jars beside them, the Javadoc where Debian's Java policy puts it.
contents=$(for deb in "${debs[@]}"; do [ -z "$deb" ] || dpkg-deb -c "$deb"; done)
maven=usr/share/maven-repo/org/nembrel
expected=("$jni/libNembrel.so" "$jni/libPellimor.so" usr/bin/nembrel-camera
          "usr/lib/$multiarch/nembrel/libsimcamera.so" "$jni/libNembrelTestKit.so"
          usr/lib/udev/rules.d/70-nembrel-camera.rules usr/share/man/man1/nembrel-camera.1.gz
          "usr/lib/$multiarch/nembrel/libnembrel-hidapi-hidraw.so.0")
if [ "$indep" -eq 1 ]; then
  expected+=("usr/share/java/nembrel-$version.jar" usr/share/java/nembrel.jar
             "usr/share/java/nembrel-testkit-$version.jar" usr/share/java/nembrel-testkit.jar
             usr/share/doc/libnembrel-testkit-java/examples/host-project/pom.xml
             usr/share/doc/libnembrel-java/api/index.html usr/share/doc/libnembrel-testkit-java/api/index.html)
fi
for f in "${expected[@]}"; do
  grep -q " \./$f\( \|$\)" <<<"$contents" || fail "the packages lack /$f"
done
if [ "$indep" -eq 1 ]; then
  for artifact in nembrel nembrel-testkit; do
    for v in "$version" debian; do
      grep -q " \./$maven/$artifact/$v/$artifact-$v\.pom$" <<<"$contents" || fail "no $artifact-$v.pom"
      grep -q " \./$maven/$artifact/$v/$artifact-$v\.jar -> \.\./\.\./\.\./\.\./\.\./java/$artifact-$version\.jar$" <<<"$contents" ||
        fail "no link $artifact-$v.jar to /usr/share/java/$artifact-$version.jar"
    done
    for classifier in sources javadoc; do
      grep -q "^-.* \./$maven/$artifact/$version/$artifact-$version-$classifier\.jar$" <<<"$contents" ||
        fail "no $artifact-$version-$classifier.jar"
      grep -q " \./$maven/$artifact/debian/$artifact-debian-$classifier\.jar -> \.\./$version/$artifact-$version-$classifier\.jar$" <<<"$contents" ||
        fail "no link $artifact-debian-$classifier.jar"
    done
  done
fi
grep -Eq ' \./usr/lib/[^/ ]+\.so' <<<"$contents" && fail "a library on the linker's path: $contents"
present=()
for deb in "${debs[@]}"; do [ -z "$deb" ] || present+=("$deb"); done
# No ELF file in the packages loads anything relative to where it lies.
"$here/check_runpath.sh" --deb "${present[@]}" >"$work/runpath.log" 2>&1 ||
  { cat "$work/runpath.log"; fail "a packaged file has a run path that is not absolute"; }
# It carries its own hidapi, which needs libudev: the system's hidapi is no dependency.
dpkg-deb -f "$jnideb" Depends | grep -q libudev1 || fail "libnembrel-jni: no dependency on libudev1"
dpkg-deb -f "$jnideb" Depends | grep -q libhidapi && fail "libnembrel-jni depends on the system's hidapi"
dpkg-deb -f "$tooldeb" Depends | grep -q "libnembrel-jni (= $version)" || fail "nembrel-camera: no dependency on libnembrel-jni"
for deb in "$jnideb" "$tooldeb"; do
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$(basename "$deb") is not Architecture: $arch"
done
if [ "$indep" -eq 1 ]; then
  for deb in "$javadeb" "$kitdeb" "$docdeb" "$kitdocdeb"; do
    [ "$(dpkg-deb -f "$deb" Architecture)" = all ] || fail "$(basename "$deb") is not Architecture: all"
  done
  dpkg-deb -f "$kitdeb" Depends | grep -q "nembrel-camera (>= $version), nembrel-camera (<< $version.1~)" ||
    fail "libnembrel-testkit-java: no dependency on its native part in nembrel-camera"
  dpkg-deb -f "$javadeb" Recommends | grep -q 'java17-runtime-headless' || fail "libnembrel-java: does not recommend a Java 17 runtime"
  # The jar: compiled for Java 17 (class file major version 61), with its version in the manifest,
  # and native access for `java -jar` (a JDK 24 or later warns when a class path jar loads a library).
  dpkg-deb -x "$javadeb" "$work/java" || fail "cannot unpack libnembrel-java"
  jar="$work/java/usr/share/java/nembrel-$version.jar"
  member() { python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' "$@"; }
  manifest=$(member "$jar" META-INF/MANIFEST.MF | tr -d '\r')
  for line in "Implementation-Version: $version" "Automatic-Module-Name: nembrel" \
              "Main-Class: nembrel.example.CameraSessionExample" "Enable-Native-Access: ALL-UNNAMED"; do
    grep -qx "$line" <<<"$manifest" || fail "the jar's manifest lacks '$line': $manifest"
  done
  major=$(member "$jar" nembrel/example/CameraSessionExample.class | od -An -tu1 -j6 -N2 | awk '{print $1 * 256 + $2}')
  [ "$major" = 61 ] || fail "the jar's classes are for class file version $major, not 61 (Java 17)"
  sources=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' \
    "$work/java/usr/share/maven-repo/org/nembrel/nembrel/$version/nembrel-$version-sources.jar")
  grep -qx 'rizever_client_imaging/cam/HIDWrapperW.java' <<<"$sources" || fail "the sources jar lacks HIDWrapperW.java: $sources"
fi
# A host's production install does without the kit: nothing else depends on it.
for deb in "$jnideb" "$javadeb" "$tooldeb"; do
  [ -n "$deb" ] || continue
  dpkg-deb -f "$deb" Depends Recommends | grep -q testkit && fail "$deb depends on the test kit"
done

# The shipped ELF files: hardened, stripped, the tool without a run path.
for deb in "$jnideb" "$tooldeb"; do
  dpkg-deb -x "$deb" "$work/unpacked" || fail "cannot unpack $deb"
done
root=$work/unpacked
elves=("$root/usr/bin/nembrel-camera" "$root/$jni/libNembrel.so" "$root/$jni/libPellimor.so"
       "$root/usr/lib/$multiarch/nembrel/libsimcamera.so" "$root/$jni/libNembrelTestKit.so"
       "$root/usr/lib/$multiarch/nembrel/libnembrel-hidapi-hidraw.so.0")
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
runpath=$(readelf -d "$root/usr/bin/nembrel-camera" | grep -E '\((RUNPATH|RPATH)\)')
[ -z "$runpath" ] || fail "the packaged tool has a run path: $runpath"
# The camera library finds its own hidapi in the private folder, by that absolute path only.
runpath=$(readelf -d "$root/$jni/libNembrel.so" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
[ "$runpath" = "/usr/lib/$multiarch/nembrel" ] || fail "libNembrel.so's run path is '$runpath'"
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "$arch packages: files, dependencies, jars and binaries as expected"
