#!/usr/bin/env bash
# Builds the Debian packages twice from the same sources, in two folders of different names and
# depths, the way the README says (configure, build, cpack), and checks that the .deb files are
# bit for bit the same. Prints both sets of checksums; on a difference, the files that differ.
# TOOLCHAIN_FILE: a cross build's, given to both builds.
#   check_reproducible.sh SOURCE_DIR WORK [TOOLCHAIN_FILE]
set -uo pipefail
src=$1 work=$2 toolchain=${3:-}
for tool in cpack dpkg-shlibdeps strip-nondeterminism; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work" || exit 1
# The sources as they are (tracked and new files, not what .gitignore leaves out).
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z -co --exclude-standard) >"$work/files" || exit 1
else
  (cd "$src" && find . -path ./build\* -prune -o -type f -print0) >"$work/files" || exit 1
fi
trees=("$work/a/nembrel" "$work/bb/deeper/nembrel-source")
for i in 0 1; do
  tree=${trees[$i]}
  mkdir -p "$tree" && (cd "$src" && tar --null -T "$work/files" -cf -) | tar -C "$tree" -xf - || exit 1
  # What a packager runs, with nothing more. Only the shipped targets: the tests are not packed.
  { cmake -S "$tree" -B "$tree/build" -DNEMBREL_BUILD_TESTS=OFF ${toolchain:+"-DCMAKE_TOOLCHAIN_FILE=$toolchain"} &&
    cmake --build "$tree/build" -j"${JOBS:-2}" &&
    (cd "$tree/build" && cpack -G DEB); } >"$work/build-$i.log" 2>&1 ||
    { tail -n 30 "$work/build-$i.log"; echo "FAIL: build $i"; exit 1; }
  (cd "$tree/build" && sha256sum ./*.deb) >"$work/sums-$i"
  echo "build in $tree:"; sed 's/^/  /' "$work/sums-$i"
done
if cmp -s "$work/sums-0" "$work/sums-1"; then
  echo "the two builds gave identical packages"
  exit 0
fi
echo "FAIL: the packages differ"
for deb in "${trees[0]}"/build/*.deb; do
  name=$(basename "$deb") other="${trees[1]}/build/$name"
  cmp -s "$deb" "$other" && continue
  echo "--- $name"
  mkdir -p "$work/x0/$name" "$work/x1/$name"
  dpkg-deb -R "$deb" "$work/x0/$name" && dpkg-deb -R "$other" "$work/x1/$name"
  diff -r "$work/x0/$name" "$work/x1/$name" | head -n 20
done
exit 1
