#!/usr/bin/env bash
# Installs the program, checks its manual page, builds the Debian package, unpacks
# it into a scratch root and runs the unpacked program end to end on a copy of
# sample/system.dat.
#
# Environment (set by ctest): MERVANTIC_SOURCE_DIR, the source tree; MERVANTIC_BUILD_DIR,
# a configured and built tree to install from. Without MERVANTIC_BUILD_DIR a fresh
# build is configured and built in a temporary directory.
# Exit status: 0 passed, 1 failed, 77 skipped (the reason is printed).
set -euo pipefail

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

src=${MERVANTIC_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
command -v cmake >/dev/null || skip "cmake is not installed"
command -v cpack >/dev/null || skip "cpack is not installed"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"

work=$(mktemp -d "${TMPDIR:-/tmp}/mervantic-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The build to install from.
if [[ -n "${MERVANTIC_BUILD_DIR:-}" && -f "$MERVANTIC_BUILD_DIR/CMakeCache.txt" ]]; then
  build=$MERVANTIC_BUILD_DIR
  note "installing from $build"
else
  build=$work/build
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  note "configuring a fresh build in $build"
  cmake -S "$src" -B "$build" "${generator[@]}" -DMERVANTIC_TESTS=OFF \
        -DMERVANTIC_BENCHMARKS=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; fail "configure"; }
  cmake --build "$build" --target mervantic >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; fail "build"; }
fi
[[ -f "$build/CPackConfig.cmake" ]] || fail "no CPackConfig.cmake in $build"

version=$(sed -n 's/^project([[:space:]]*mervantic[[:space:]]\{1,\}VERSION[[:space:]]\{1,\}\([0-9.]*\).*/\1/p' \
          "$src/CMakeLists.txt")
[[ -n "$version" ]] || fail "no project version in $src/CMakeLists.txt"

# 1. cmake --install puts the program and its manual page under the prefix.
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install"; }
[[ -x "$prefix/bin/mervantic" ]] || fail "bin/mervantic missing or not executable under the prefix"
[[ -f "$prefix/share/man/man1/mervantic.1" ]] || fail "share/man/man1/mervantic.1 missing under the prefix"
cmp -s "$prefix/share/man/man1/mervantic.1" "$src/doc/mervantic.1" ||
  fail "the installed manual page differs from doc/mervantic.1"

# 2. The manual page formats without a single warning.
page=$prefix/share/man/man1/mervantic.1
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man could not format the page"
elif command -v groff >/dev/null; then
  warnings=$(groff -t -man -ww -z "$page" 2>&1) || fail "groff could not format the page"
else
  warnings=""
  note "neither man nor groff is installed: the manual page is not formatted"
fi
[[ -z "$warnings" ]] || { printf '%s\n' "$warnings" >&2; fail "the manual page has warnings"; }

# 3. The Debian package.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
shopt -s nullglob
debs=("$work"/package/*.deb)
shopt -u nullglob
(( ${#debs[@]} == 1 )) || fail "expected one .deb, found ${#debs[@]}"
deb=${debs[0]}
arch=$(dpkg-deb -f "$deb" Architecture)
[[ "$(basename "$deb")" == "mervantic_${version}_${arch}.deb" ]] ||
  fail "package file named $(basename "$deb"), expected mervantic_${version}_${arch}.deb"

dpkg-deb -I "$deb" >"$work/info.txt"
field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == mervantic ]] || fail "Package is '$(field Package)'"
[[ "$(field Version)" == "$version" ]] || fail "Version is '$(field Version)', expected $version"
[[ "$(field Section)" == utils ]] || fail "Section is '$(field Section)'"
[[ "$(field Maintainer)" == "Mervantic developers <dev@mervantic.invalid>" ]] ||
  fail "Maintainer is '$(field Maintainer)'"
description=$(field Description)
summary=$(head -n 1 <<<"$description")
[[ -n "$summary" ]] || fail "the Description has no summary"
(( $(wc -l <<<"$description") >= 3 )) || fail "the Description has no extended lines: $description"
for name in Package Version Section Description; do
  grep -q "^ $name: " "$work/info.txt" || fail "dpkg-deb -I does not show $name"
done
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/mervantic ./usr/share/man/man1/mervantic.1; do
  grep -q " $path\$" <<<"$contents" || fail "the package does not hold $path"
done

# 4. The packaged program, unpacked into a scratch root, run end to end.
root=$work/root
if command -v dpkg >/dev/null; then dpkg -x "$deb" "$root"; else dpkg-deb -x "$deb" "$root"; fi
program=$root/usr/bin/mervantic
[[ -x "$program" ]] || fail "usr/bin/mervantic missing from the unpacked package"

sample=$src/sample/system.dat
[[ "$(stat -c %s "$sample")" == 408 ]] || fail "sample/system.dat is not 408 bytes"
[[ "$(od -An -tx1 -j3 -N4 "$sample" | tr -d ' \n')" == d2040000 ]] ||
  fail "sample/system.dat does not hold 1234 at offset 3"

run=$work/run
mkdir "$run"
cp "$sample" "$run/system.dat"
printf '1500\r' >"$work/answer"
status=0
(cd "$run" && exec timeout 20 "$program" <"$work/answer" >"$work/output" 2>"$work/errors") || status=$?
[[ $status == 0 ]] || { cat "$work/output" "$work/errors" >&2; fail "the program exited with status $status"; }
[[ "$(od -An -tx1 -j3 -N4 "$run/system.dat" | tr -d ' \n')" == dc050000 ]] ||
  fail "bytes 3 to 6 are $(od -An -tx1 -j3 -N4 "$run/system.dat"), expected dc 05 00 00"
[[ "$(stat -c %s "$run/system.dat")" == 408 ]] || fail "the data file changed its length"
if ! cmp -s <(head -c 3 "$sample") <(head -c 3 "$run/system.dat") ||
   ! cmp -s <(tail -c +8 "$sample") <(tail -c +8 "$run/system.dat"); then
  fail "bytes other than 3 to 6 of the data file changed"
fi
grep -qF "New total confirmed at: 1500 " "$work/output" ||
  { od -c "$work/output" >&2; fail "the output does not confirm 1500"; }
[[ ! -s "$work/errors" ]] || { cat "$work/errors" >&2; fail "the program wrote to standard error"; }

note "installed, packaged ($(basename "$deb")) and run: passed"
