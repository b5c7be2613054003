#!/usr/bin/env bash
# Installs the program (with --prefix and with DESTDIR), checks its manual page,
# builds the Debian package, checks its files, how its program is linked and
# hardened and what lintian says of it, unpacks it into a scratch root and runs
# the unpacked program end to end on a copy of sample/system.dat. Also checks that
# a packager's build type and flags reach the compiler and linker untouched.
#
# Environment (set by ctest): MERVANTIC_SOURCE_DIR, the source tree; MERVANTIC_BUILD_DIR,
# a configured and built tree to install from. Without MERVANTIC_BUILD_DIR a fresh
# build is configured the default way (the package build) and built in a temporary
# directory. The linking and lintian checks apply to the package build (the program
# neither fully static nor instrumented); for other builds they are named as skipped.
# Exit status: 0 passed, 1 failed, 77 skipped (the reason is printed).
set -euo pipefail

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

src=${MERVANTIC_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
# shellcheck source=lib/hardening.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/hardening.sh"
# shellcheck source=lib/deadline.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/deadline.sh"
# shellcheck source=lib/needed.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/needed.sh"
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
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
package_build=1
why_not=""
if [[ "$(cached MERVANTIC_SANITIZE)" == ON || "$(cached MERVANTIC_FUZZERS)" == ON ]]; then
  package_build=0; why_not="the program is instrumented (sanitizers or fuzzers)"
elif [[ "$(cached MERVANTIC_STATIC)" == ON ]]; then
  package_build=0; why_not="the program is linked fully statically (MERVANTIC_STATIC=ON)"
fi
build_type=$(cached CMAKE_BUILD_TYPE)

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
# DESTDIR puts the same tree under a staging root.
DESTDIR=$work/stage cmake --install "$build" --prefix /opt/mervantic >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "DESTDIR=... cmake --install"; }
[[ -x "$work/stage/opt/mervantic/bin/mervantic" && -f "$work/stage/opt/mervantic/share/man/man1/mervantic.1" ]] ||
  fail "DESTDIR=$work/stage did not put bin/ and share/man/ under $work/stage/opt/mervantic"

# 2. The manual page formats without a single warning.
page=$prefix/share/man/man1/mervantic.1
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man could not format the page"
  # As lintian formats it: 120 columns, paged troff output.
  warnings+=$(env -i PATH="$PATH" LC_ALL=C.UTF-8 MANROFFSEQ= MANWIDTH=120 \
              man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
    fail "man could not format the page at 120 columns"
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
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | grep -v '/$' | sort | tr '\n' ' ')
expected="./usr/bin/mervantic ./usr/share/doc/mervantic/changelog.gz ./usr/share/doc/mervantic/copyright"
expected+=" ./usr/share/lintian/overrides/mervantic ./usr/share/man/man1/mervantic.1.gz "
[[ "$contents" == "$expected" ]] || fail "the package holds: $contents; expected: $expected"

root=$work/root
if command -v dpkg >/dev/null; then dpkg -x "$deb" "$root"; else dpkg-deb -x "$deb" "$root"; fi
program=$root/usr/bin/mervantic
[[ -x "$program" ]] || fail "usr/bin/mervantic missing from the unpacked package"

# 4. Its documentation: gzip -9n (no name, no time stamp: FLG 0 and MTIME 0 in
# the header), the same text as the tree's.
doc=$root/usr/share/doc/mervantic
gzipped_as() {
  local file=$1 source=$2
  [[ "$(od -An -tx1 -N8 "$file" | tr -d ' \n')" == 1f8b080000000000 ]] ||
    fail "${file#"$root"} is not gzip -n: header $(od -An -tx1 -N10 "$file")"
  gzip -dc "$file" | cmp -s - "$source" || fail "${file#"$root"} is not $source gzipped"
}
gzipped_as "$root/usr/share/man/man1/mervantic.1.gz" "$src/doc/mervantic.1"
gzipped_as "$doc/changelog.gz" "$src/packaging/changelog"
cmp -s "$doc/copyright" "$src/packaging/copyright" || fail "usr/share/doc/mervantic/copyright is not packaging/copyright"
cmp -s "$root/usr/share/lintian/overrides/mervantic" "$src/packaging/lintian-overrides" ||
  fail "the lintian overrides are not packaging/lintian-overrides"
# The licence the credits name is the one the copyright file gives.
grep -q '^License: Expat$' "$doc/copyright" && grep -q '^MIT License$' "$src/LICENSE" ||
  fail "the copyright file and LICENSE do not both give the MIT (Expat) licence"

# The Release build's stack clash and control-flow protection: its compile command has
# each flag that the configure found the compiler to have (both, on x86), and the
# program and its objects show them (lib/hardening.sh, with hardening-check's report).
release_hardening_checked() {
  local compile flag name objects
  if [[ -f "$build/build.ninja" ]]; then
    compile=$(ninja -C "$build" -t commands mervantic | grep -- ' -c .*/app/main\.cc$') || true
  else
    compile=$(sed -n 's/^CXX_FLAGS = //p' "$build/CMakeFiles/mervantic.dir/flags.make")
  fi
  for flag in -fstack-clash-protection -fcf-protection; do
    name=MERVANTIC_HAS_${flag#-}
    if [[ "$(cached "${name//-/_}")" == 1 ]]; then
      [[ " $compile " == *" $flag "* ]] || fail "Release: the program is compiled without $flag: $compile"
    elif hardening_x86 "$program"; then
      fail "Release: the configure found no $flag in $(cached CMAKE_CXX_COMPILER) (${name//-/_} is not 1), which every x86 target has"
    fi
  done
  mapfile -t objects < <(find "$build/CMakeFiles/mervantic.dir" -name '*.o')
  hardening_checked "$program" "$(cached CMAKE_CXX_COMPILER)" "${objects[@]}" ||
    fail "the Release program lacks stack clash or control-flow protection (above)"
}

# 5. How the packaged program is linked, hardened and stripped.
sections=$(readelf -SW "$program")
dynamic=$(readelf -dW "$program")
[[ "$sections" != *" .symtab "* && "$sections" != *" .comment "* ]] ||
  fail "the packaged program keeps .symtab or .comment: not stripped"
if (( package_build )); then
  needed=$(needed_libraries "$program" | sort | tr '\n' ' ')
  [[ " $needed" == *" libc.so.6 "* ]] || fail "the program does not link the C library dynamically: $needed"
  # Nothing but the C library (and the loader): the C++ run-time gives the program
  # nothing it needs at run time, whether it is linked in or shared.
  others=$(needs_only_libc "$program") || fail "the program needs more than the C library: $others"
  note "NEEDED: $needed"
  [[ "$(readelf -hW "$program" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')" == DYN ]] ||
    fail "the program is not a position-independent executable"
  [[ "$(dpkg-deb -f "$deb" Depends)" == *libc6* ]] || fail "the package does not depend on libc6"
  if [[ "$build_type" == Release ]]; then
    readelf -lW "$program" | grep -q GNU_RELRO || fail "no RELRO segment"
    grep -q 'BIND_NOW\|Flags:.*NOW' <<<"$dynamic" || fail "not linked with BIND_NOW"
    symbols=$(readelf --dyn-syms -W "$program")
    grep -q ' __stack_chk_fail' <<<"$symbols" || fail "no stack protector (__stack_chk_fail is not called)"
    grep -q ' __[a-z0-9_]*_chk\b\| __open_2\b' <<<"$symbols" || fail "no fortified function is called"
    release_hardening_checked
  fi
  # 6. lintian, pedantic and with the informational tags: not one tag, overrides aside.
  if command -v lintian >/dev/null; then
    lintian_status=0
    lintian --pedantic --display-info "$deb" >"$work/lintian.txt" 2>"$work/lintian.err" || lintian_status=$?
    # Its one remark on stderr as root is no finding.
    if (( lintian_status != 0 )) || [[ -s "$work/lintian.txt" ]] ||
       grep -v '^running with root privileges is not recommended!$' "$work/lintian.err" | grep -q .; then
      cat "$work/lintian.txt" "$work/lintian.err" >&2
      fail "lintian --pedantic --display-info: status $lintian_status, or it reports tags"
    fi
    note "lintian --pedantic --display-info: no tag"
  else
    echo "skipped: lintian is not installed"
  fi
else
  echo "skipped: linking, hardening and lintian checks: $why_not"
fi

# 7. The packaged program, unpacked into the scratch root, run end to end.

sample=$src/sample/system.dat
[[ "$(stat -c %s "$sample")" == 408 ]] || fail "sample/system.dat is not 408 bytes"
[[ "$(od -An -tx1 -j3 -N4 "$sample" | tr -d ' \n')" == d2040000 ]] ||
  fail "sample/system.dat does not hold 1234 at offset 3"

run=$work/run
mkdir "$run"
cp "$sample" "$run/system.dat"
printf '1500\r' >"$work/answer"
within "the packaged program" "$run" "$program" <"$work/answer" >"$work/output" 2>"$work/errors"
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

# 8. A packager's build type and flags reach the compiler and the linker as they
# are: no -O3 or other tuned option is forced over them; the project's own Release
# type has its tuned flags.
if command -v ninja >/dev/null; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  flags_c="-g -O2 -fstack-protector-strong -Wformat -Werror=format-security -Wdate-time -D_FORTIFY_SOURCE=2"
  flags_ld="-Wl,-z,relro -Wl,-z,now"
  if command -v dpkg-buildflags >/dev/null; then
    flags_c="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
    flags_ld=$(dpkg-buildflags --get LDFLAGS)
  fi
  for type in None RelWithDebInfo Release; do
    dir=$work/flags-$type
    CFLAGS="$flags_c" CXXFLAGS="$flags_c" LDFLAGS="$flags_ld" \
      cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=$type -DMERVANTIC_TESTS=OFF \
            -DMERVANTIC_BENCHMARKS=OFF >"$work/flags.log" 2>&1 ||
      { cat "$work/flags.log" >&2; fail "configure with CMAKE_BUILD_TYPE=$type"; }
    commands=$(ninja -C "$dir" -t commands mervantic)
    compile=$(grep -- ' -c .*/app/main\.cc$' <<<"$commands") || fail "$type: no compile command for app/main.cc"
    link=$(tail -n 1 <<<"$commands")
    [[ "$compile" == *" $flags_c "* ]] || fail "$type: the compile command lacks CXXFLAGS: $compile"
    [[ "$link" == *" $flags_ld "* ]] || fail "$type: the link command lacks LDFLAGS: $link"
    # Anything after the caller's flags wins over them; only Release may add tuned
    # options (RelWithDebInfo's own -O2 -g is the build type's).
    after=${compile#*"$flags_c"}
    tuned=$(grep -o -- ' -O3\| -Ofast\| -ffunction-sections\| -fdata-sections\| -flto[^ ]*' <<<"$after" | tr -d '\n') || true
    if [[ $type == Release ]]; then
      [[ "$tuned" == *-O3* && "$tuned" == *-ffunction-sections* ]] || fail "Release: no tuned flags: $compile"
    else
      [[ -z "$tuned" ]] || fail "$type: forced over the packager's flags:$tuned"
      [[ "$link" != *--gc-sections* && "$link" != *-flto* ]] || fail "$type: tuned link options: $link"
    fi
    [[ "$link" == *-static-libstdc++* && "$link" != *" -static "* ]] ||
      fail "$type: not linked with the C library dynamically and the C++ run-time inside: $link"
  done
  # CPPFLAGS on their own (CMake itself ignores them) reach both compilers once; a
  # second configure does not add them again, nor does a caller who put them in
  # CXXFLAGS already (as debhelper does).
  cppflags="-Wdate-time -D_FORTIFY_SOURCE=2 -DMERVANTIC_CPPFLAGS_SEEN"
  dir=$work/flags-cppflags
  for round in first again; do
    CFLAGS="-O2" CXXFLAGS="-O2 -g" CPPFLAGS="$cppflags" LDFLAGS="" \
      cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DMERVANTIC_TESTS=OFF \
            -DMERVANTIC_BENCHMARKS=OFF >"$work/flags.log" 2>&1 ||
      { cat "$work/flags.log" >&2; fail "configure with CPPFLAGS ($round)"; }
    compile=$(ninja -C "$dir" -t commands mervantic | grep -- ' -c .*/app/main\.cc$') ||
      fail "CPPFLAGS: no compile command for app/main.cc"
    [[ "$(grep -o -- ' -DMERVANTIC_CPPFLAGS_SEEN' <<<"$compile" | wc -l)" == 1 && "$compile" == *" -O2 -g $cppflags "* ]] ||
      fail "CPPFLAGS ($round configure) do not reach the compiler once, after CXXFLAGS: $compile"
  done
  c_flags=$(sed -n 's/^CMAKE_C_FLAGS:STRING=//p' "$dir/CMakeCache.txt")
  [[ "$c_flags" == "-O2 $cppflags" ]] || fail "CPPFLAGS: CMAKE_C_FLAGS is '$c_flags'"
  dir=$work/flags-cppflags-inside
  CXXFLAGS="-O2 $cppflags" CPPFLAGS="$cppflags" \
    cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DMERVANTIC_TESTS=OFF \
          -DMERVANTIC_BENCHMARKS=OFF >"$work/flags.log" 2>&1 ||
    { cat "$work/flags.log" >&2; fail "configure with CPPFLAGS inside CXXFLAGS"; }
  cxx_flags=$(sed -n 's/^CMAKE_CXX_FLAGS:STRING=//p' "$dir/CMakeCache.txt")
  [[ "$cxx_flags" == "-O2 $cppflags" ]] || fail "CPPFLAGS already in CXXFLAGS added again: '$cxx_flags'"
else
  echo "skipped: packager's flags (ninja is not installed)"
fi

note "installed, packaged ($(basename "$deb")) and run: passed"
