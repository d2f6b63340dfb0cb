#!/usr/bin/env bash
# The source package built and checked as Debian does, in a clean chroot of a Debian release
# (bookworm, Debian 12, by default; trixie, Debian 13) made with mmdebstrap, with no network
# during the builds:
#   1. dpkg-buildpackage -us -uc (source and binaries; dh_auto_test runs the labelled tests when
#      NEMBREL_DEB_CHECK=1, the test command having run them already in its own passes)
#      from the source package's own Build-Depends (apt-get build-dep ./);
#   2. the same source in another folder, with DEB_BUILD_OPTIONS=nocheck: the binary packages
#      must be bit for bit those of the first build;
#   3. dpkg-buildpackage -aarm64 (cross, nocheck) from the same source;
#   then lintian --pedantic of that release (in the chroot) on each .changes (no tag at all that is
#   not overridden), blhc --all on each build log, check_deb.sh on the packages' files, and
#   autopkgtest (-- null) in a second fresh chroot where only the tests' dependencies are installed.
# The chroot's tarball and every package downloaded are kept in CACHE (the build tree), so that
# the second run fetches only the package lists (a cache per release). Needs root, mmdebstrap and
# the mirror (skipped otherwise, exit 77).
#   check_debian.sh SOURCE_DIR WORK CACHE [bookworm|trixie]
set -uo pipefail
src=$(realpath "$1") work=$(realpath -m "$2") cache=$(realpath -m "$3") release=${4:-bookworm}
case $release in
  bookworm) title="Debian 12" ;;
  trixie) title="Debian 13" ;;
  *) echo "FAIL: unknown release '$release' (bookworm or trixie)"; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" -eq 0 ] || { echo "skipped: a chroot needs root"; exit 77; }
for tool in mmdebstrap unshare; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
jobs=${JOBS:-$(nproc)}
roots=("$work/build-root" "$work/test-root")
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[$i]}" 2>/dev/null; done
  for root in "${roots[@]}"; do
    # Never remove through a mount that is still there (/dev is the machine's own).
    if grep -q " $root/" /proc/mounts; then
      echo "warning: $root still has mounts; left in place"
    else
      rm -rf --one-file-system "$root"
    fi
  done
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
began=$(date +%s) last=$began
lap() { local now; now=$(date +%s); echo "$1: $((now - last)) s"; last=$now; }
cleanup
# Never remove through a mount (a run that is still going, or one that could not unmount).
if grep -q " $work/" /proc/mounts; then
  echo "FAIL: $work has mounts (is another run going?); not touching it"; trap - EXIT; exit 1
fi
rm -rf --one-file-system "$work" && mkdir -p "$work/out" "$cache/archives/partial" "$cache/lists/partial" || exit 1

# The base: the release with build-essential (mmdebstrap's buildd variant), arm64 beside amd64.
tarball=$cache/$release-buildd.tar
if [ ! -s "$tarball" ]; then
  if ! mmdebstrap --variant=buildd --architectures=amd64,arm64 --quiet "$release" "$cache/new.tar" \
       >"$work/mmdebstrap.log" 2>&1; then
    tail -n 20 "$work/mmdebstrap.log"
    echo "skipped: could not make a $title chroot (is the mirror reachable?)"; exit 77
  fi
  mv "$cache/new.tar" "$tarball"
  lap "chroot tarball made"
fi

# A fresh root from the tarball, with /proc, /dev and the cache of downloaded packages.
make_root() {
  local root=$1
  mkdir -p "$root" && tar -C "$root" -xf "$tarball" && cp /etc/resolv.conf "$root/etc/" || return 1
  # A throwaway root: dpkg need not sync each file, man-db need not index the manual pages.
  echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io" && rm -f "$root/var/lib/man-db/auto-update" || return 1
  mount -t proc proc "$root/proc" && mounted+=("$root/proc") || return 1
  mount --bind /dev "$root/dev" && mounted+=("$root/dev") || return 1
  # Terminals and shared memory of the chroot's own, as a build machine has (a test opens a pty).
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts" && mounted+=("$root/dev/pts") || return 1
  mount -t tmpfs tmpfs "$root/dev/shm" && mounted+=("$root/dev/shm") || return 1
  mount --bind "$cache/archives" "$root/var/cache/apt/archives" && mounted+=("$root/var/cache/apt/archives") || return 1
  mount --bind "$cache/lists" "$root/var/lib/apt/lists" && mounted+=("$root/var/lib/apt/lists") || return 1
}
in_root() { local root=$1; shift; chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"; }
# The same, with no network: the builds use only what is installed.
offline() { local root=$1; shift; unshare --net chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"; }
apt_in() { local root=$1; shift; in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o APT::Keep-Downloaded-Packages=true "$@"; }

# The sources as they are (tracked and new files, not what .gitignore leaves out).
copy_source() {
  local to=$1
  mkdir -p "$to" || return 1
  if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$src" && git ls-files -z -co --exclude-standard | tar --null -T - -cf -) | tar -C "$to" -xf -
  else
    (cd "$src" && tar --exclude='./build*' -cf - .) | tar -C "$to" -xf -
  fi
}

# The test command runs the same tests in its own passes on the machine's release, so there the
# chroot builds leave them out by default (DEB_BUILD_OPTIONS=nocheck, and the nocheck profile's
# smaller Build-Depends): what is checked is the packaging. The other release's compiler and
# libraries build and run the tests nowhere else, so its first build runs dh_auto_test.
# NEMBREL_DEB_CHECK=1 or 0 says it for either.
default_check=0
[ "$release" = "$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")" ] || default_check=1
if [ "${NEMBREL_DEB_CHECK:-$default_check}" = 1 ]; then
  check_option= check_profile=
else
  check_option=nocheck check_profile=-Pnocheck
fi

build=${roots[0]}
make_root "$build" || { echo "FAIL: cannot set up the chroot"; exit 1; }
for dir in a/nembrel bb/deeper/nembrel-source arm64/nembrel; do
  copy_source "$build/src/$dir" || { echo "FAIL: cannot copy the sources"; exit 1; }
done
apt_in "$build" update >"$work/apt.log" 2>&1 &&
  in_root "$build" sh -c "cd /src/a/nembrel && DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q $check_profile -o APT::Keep-Downloaded-Packages=true ./" >>"$work/apt.log" 2>&1 ||
  { tail -n 30 "$work/apt.log"; echo "FAIL: apt-get build-dep ./"; exit 1; }
lap "build dependencies installed ($(grep -c '^Setting up' "$work/apt.log") packages)"

# 1. The source and binary packages (with dh_auto_test's tests when NEMBREL_DEB_CHECK=1).
offline "$build" sh -c "cd /src/a/nembrel && DEB_BUILD_OPTIONS='$check_option parallel=$jobs' dpkg-buildpackage -us -uc $check_profile" \
  >"$work/build-amd64.log" 2>&1 || { tail -n 60 "$work/build-amd64.log"; echo "FAIL: dpkg-buildpackage"; exit 1; }
grep -E '^[0-9]+% tests passed|tests failed out of' "$work/build-amd64.log"
lap "dpkg-buildpackage -us -uc"

# 2. Again elsewhere, without the tests: the same binary packages.
offline "$build" sh -c "cd /src/bb/deeper/nembrel-source && DEB_BUILD_OPTIONS='nocheck parallel=$jobs' dpkg-buildpackage -us -uc -b -Pnocheck" \
  >"$work/build-again.log" 2>&1 || { tail -n 40 "$work/build-again.log"; fail "the second dpkg-buildpackage"; }
(cd "$build/src/a" && sha256sum ./*.deb ./*.ddeb 2>/dev/null | sort -k2) >"$work/sums-1"
(cd "$build/src/bb/deeper" && sha256sum ./*.deb ./*.ddeb 2>/dev/null | sort -k2) >"$work/sums-2"
if cmp -s "$work/sums-1" "$work/sums-2"; then
  echo "two builds, identical packages:"; sed 's/^/  /' "$work/sums-1"
else
  fail "the two builds' packages differ"; diff "$work/sums-1" "$work/sums-2"
fi
lap "second build (nocheck, another folder)"

# 3. arm64, cross-built from the same source.
apt_in "$build" install crossbuild-essential-arm64 >"$work/apt-arm64.log" 2>&1 &&
  in_root "$build" sh -c 'cd /src/arm64/nembrel && DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q -a arm64 --arch-only -P cross,nocheck -o APT::Keep-Downloaded-Packages=true ./' >>"$work/apt-arm64.log" 2>&1 ||
  { tail -n 30 "$work/apt-arm64.log"; fail "apt-get build-dep -a arm64 ./"; }
offline "$build" sh -c "cd /src/arm64/nembrel && DEB_BUILD_OPTIONS='nocheck parallel=$jobs' dpkg-buildpackage -us -uc -B -aarm64 -Pcross,nocheck" \
  >"$work/build-arm64.log" 2>&1 || { tail -n 40 "$work/build-arm64.log"; fail "dpkg-buildpackage -aarm64"; }
lap "dpkg-buildpackage -aarm64"

cp "$build"/src/a/*.deb "$build"/src/a/*.changes "$build"/src/a/*.dsc "$build"/src/a/*.tar.* "$build"/src/a/*.buildinfo "$work/out/" 2>/dev/null
mkdir -p "$work/out-arm64" && cp "$build"/src/arm64/*.deb "$build"/src/arm64/*.changes "$build"/src/arm64/*.buildinfo "$work/out-arm64/" 2>/dev/null
cp "$build"/src/a/*.ddeb "$work/out/" 2>/dev/null
cp "$build"/src/arm64/*.ddeb "$work/out-arm64/" 2>/dev/null

# lintian on the source and binaries, blhc on the build logs: the release's own, in the chroot
# (each release's lintian knows tags the other does not), then the packages' files.
mkdir -p "$build/check" && cp -r "$work/out" "$work/out-arm64" "$work"/build-*.log "$build/check/" &&
  apt_in "$build" install --no-install-recommends lintian blhc >"$work/apt-lintian.log" 2>&1 ||
  { tail -n 30 "$work/apt-lintian.log"; fail "cannot install lintian and blhc in the chroot"; }
lintian_version=$(in_root "$build" lintian --version)
# One source for every release: Standards-Version is the newest policy, which an older release's
# lintian does not know yet (newer-standards-version says only that); every other tag counts.
for changes in "$build"/check/out/*.changes "$build"/check/out-arm64/*.changes; do
  inside=${changes#"$build"}
  in_root "$build" lintian --allow-root --pedantic --display-info --tag-display-limit 0 --fail-on error,warning,info,pedantic \
    --suppress-tags newer-standards-version \
    "$inside" >"$work/${changes##*/}.lintian" 2>&1 || { cat "$work/${changes##*/}.lintian"; fail "lintian ${changes##*/}"; }
  echo "$lintian_version --pedantic ${changes##*/}: $(grep -c . "$work/${changes##*/}.lintian") line(s)"
done
# --debian: the compiler makes position-independent code by itself on both architectures.
for arch in amd64 arm64; do
  in_root "$build" blhc --all --debian --arch="$arch" "/check/build-$arch.log" >"$work/build-$arch.blhc" 2>&1 ||
    { cat "$work/build-$arch.blhc"; fail "blhc --all build-$arch.log"; }
  echo "blhc --all --debian --arch=$arch build-$arch.log: $(grep -c . "$work/build-$arch.blhc") line(s)"
done
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
"$here/check_deb.sh" "$work/out" "$version" amd64 || fail "the amd64 packages' files"
"$here/check_deb.sh" "$work/out-arm64" "$version" arm64 || fail "the arm64 packages' files"
lap "lintian, blhc, files"

# autopkgtest on the installed packages only, in a fresh chroot, the tests as an ordinary user.
tests=${roots[1]}
make_root "$tests" || { echo "FAIL: cannot set up the test chroot"; exit 1; }
copy_source "$tests/src/nembrel" && mkdir -p "$tests/debs" && cp "$work"/out/*.deb "$tests/debs/" || exit 1
apt_in "$tests" update >"$work/apt-tests.log" 2>&1 && apt_in "$tests" install --no-install-recommends autopkgtest >>"$work/apt-tests.log" 2>&1 &&
  in_root "$tests" useradd --create-home tester ||
  { tail -n 30 "$work/apt-tests.log"; echo "FAIL: cannot set up autopkgtest"; exit 1; }
in_root "$tests" sh -c 'autopkgtest --user=tester -o /autopkgtest-out /debs/*.deb /src/nembrel -- null' \
  >"$work/autopkgtest.log" 2>&1
rc=$?
echo "autopkgtest:"; sed 's/^/  /' "$tests/autopkgtest-out/summary" 2>/dev/null
[ "$rc" -eq 0 ] || { tail -n 60 "$work/autopkgtest.log"; fail "autopkgtest (exit $rc)"; }
lap "autopkgtest"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "the source package builds, checks and tests clean in a fresh $title ($(( $(date +%s) - began )) s in all)"
