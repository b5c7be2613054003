#!/usr/bin/env bash
# The source packages, built as the distributions build them, from the committed
# tree (HEAD), in a scratch directory:
#   1. the release tarball (tools/release.sh) made twice: the same bytes;
#   2. the Debian source package: the tarball as mervantic_VERSION.orig.tar.gz with
#      debian/ beside it, `dpkg-buildpackage -us -uc` as a user who is not root
#      (nobody, when run as root), lintian --pedantic on the .changes (no error or
#      warning), the program's hardening, debian/tests run by hand against the
#      program of the .deb, the files of the .deb against those of CPack's .deb (the
#      same, but for the Debian changelog), and the binary package built again with
#      nocheck: no test compiled, the same program;
#   3. the RPM: `rpmbuild -ta` from the tarball (--nodeps: the build dependencies
#      carry Fedora's names; where rpm has no %cmake macros, Fedora's are loaded
#      from tests/packaging/fedora-cmake.macros), rpmlint, the program's hardening,
#      and the binary RPM built again --without check: no test compiled.
# The compile commands of both builds are checked for the distribution's flags and
# none of the project's Release ones, and for stack clash and (x86) control-flow
# protection; the hardening of each program is read from it and its objects, and
# hardening-check must pass (tests/scripts/lib/hardening.sh).
#
#   tools/source-packages.sh [SCRATCH]   (default: a new temporary directory, removed)
#
# Each part that cannot run here prints "skipped: REASON". Exit status: 0 passed,
# 1 failed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=../tests/scripts/lib/hardening.sh
source "$root/tests/scripts/lib/hardening.sh"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
note() { echo "-- $*"; }
skipped() { echo "skipped: $*"; }

if (($#)); then
  scratch=$1
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/mervantic-source-packages.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
fi
scratch=$(cd "$scratch" && pwd)
chmod 0755 "$scratch"
jobs=${MERVANTIC_JOBS:-6}

# The builds run as a user who is not root: as nobody, in directories it owns,
# when this runs as root. SHELL is left out, as a clean build machine may leave it: the
# tests must not lean on the caller's (nobody's own login shell is nologin).
as_builder() { env -u SHELL "$@"; }
builder=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  if id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
    builder=nobody
    group=$(id -gn nobody)
    as_builder() { setpriv --reuid=nobody --regid="$group" --clear-groups env -u SHELL HOME="$scratch" "$@"; }
  else
    as_builder() { return 1; }
    builder=""
  fi
fi

# --- 1. the release tarball, twice ------------------------------------------------
epoch=$(git -C "$root" log -1 --format=%ct HEAD)
first=$(SOURCE_DATE_EPOCH=$epoch "$root/tools/release.sh" -o "$scratch/release-1")
second=$(SOURCE_DATE_EPOCH=$epoch "$root/tools/release.sh" -o "$scratch/release-2")
sums=$(cd "$scratch" && sha256sum "release-1/${first##*/}" "release-2/${second##*/}")
echo "$sums"
cmp -s "$first" "$second" || fail "two runs of tools/release.sh gave different tarballs"
tarball=$first
name=$(basename "$tarball" .tar.gz)
version=${name#mervantic-}
note "release tarball: $name.tar.gz, sha256 $(sha256sum <"$tarball" | cut -d' ' -f1), the same from two runs"
tar -tzf "$tarball" | grep -q "^$name/debian/" && fail "the release tarball holds debian/"

# main_compile_command LOG: the compile command of the program's app/main.cc in a
# verbose build log; nothing when the log has none.
main_compile_command() { grep -m 1 -E -- '-o CMakeFiles/mervantic\.dir/app/main\.cc\.o' "$1"; }

# compile_flags_ok LOG WHAT PATTERN: the compile command of the program's main.cc
# in a verbose build log has the distribution's flags (PATTERN) and none of the
# project's own Release flags.
compile_flags_ok() {
  local log=$1 what=$2 want=$3 line
  line=$(main_compile_command "$log")
  if [[ -z "$line" ]]; then
    fail "$what: no compile command for the program's app/main.cc in the log"
    return
  fi
  [[ "$line" == *"$want"* ]] || fail "$what: the compile command lacks the distribution's $want: $line"
  if grep -qE -- ' -O3 | -ffunction-sections | -flto' <<<"$line "; then
    fail "$what: the project's Release flags in the compile command: $line"
  fi
  note "$what: compiled with the distribution's flags: $(grep -oE -- ' -O[0-9s]| -D_FORTIFY_SOURCE=[0-9]| -fstack-protector-strong| -fstack-clash-protection| -fcf-protection| -g( |$)' <<<"$line" | tr -d '\n')"
}

# build_failed LOG WHAT: the end of a failed package build's log and, where its tests
# failed, the output of the first failing one (ctest --verbose prefixes each of its lines
# with the test's number; --output-on-failure puts them after its result line).
build_failed() {
  local log=$1 what=$2 number
  tail -n 40 "$log"
  number=$(grep -m 1 -oE 'Test +#[0-9]+: .*\*\*\*(Failed|Exception|Timeout)' "$log" |
    sed -E 's/Test +#([0-9]+):.*/\1/' || true)
  if [[ -n "$number" ]]; then
    echo "-- the output of the first failing test (#$number):"
    if grep -q "^$number: " "$log"; then
      grep "^$number: " "$log" | tail -n 60
    else
      awk -v n="$number" '$0 ~ "Test +#" n ": " { show = 1; next }
        show && (/ Start +[0-9]+: / || /^ *[0-9]+\/[0-9]+ Test +#/) { exit }
        show' "$log" | tail -n 60
    fi
  fi
  # When ctest's list of failed tests names only timeouts, the test command's summary
  # says so (tools/test.sh).
  local timeouts
  timeouts=$(awk '/^The following tests FAILED:/ { inside = 1; next }
    inside && / - .* \(Timeout\)$/ { timeouts++; next }
    inside && / - / { others++; next }
    { inside = 0 }
    END { if (timeouts && !others) print timeouts }' "$log")
  fail "$what${timeouts:+, only by timeouts ($timeouts tests past their time limit)} (log: $log)"
}

# no_tests_built LOG WHAT START: the package build whose verbose log is LOG compiled
# no test object and ran no test; how many objects it compiled, and how long it took
# since START (a value of SECONDS).
no_tests_built() {
  local log=$1 what=$2 start=$3 objects tests
  objects=$(grep -c 'Building CXX object ' "$log" || true)
  tests=$(grep -c 'Building CXX object tests/' "$log" || true)
  note "$what: $objects objects compiled, $tests of them tests; the build took $((SECONDS - start)) s"
  ((tests == 0)) || fail "$what: $tests test objects compiled"
  if grep -q '^Test project \|tests passed, ' "$log"; then
    fail "$what: tests were run"
  fi
}

# hardening PROGRAM WHAT BUILD: the program's stack clash and control-flow protection
# and hardening-check's report, which must pass (tests/scripts/lib/hardening.sh); its
# objects are read from BUILD, the build tree that linked it.
hardening() {
  local program=$1 what=$2 build=$3 compiler objects
  compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  mapfile -t objects < <(find "$build/CMakeFiles/mervantic.dir" -name '*.o')
  note "hardening of $what:"
  hardening_checked "$program" "$compiler" "${objects[@]}" || fail "$what: hardening (above)"
}

# hardening_flags_ok LOG WHAT: the program's compile command in a verbose build log
# has stack clash protection and, on x86, control-flow protection; whether it has
# _FORTIFY_SOURCE is noted for the next hardening_checked, which cannot read that
# from the program itself (lib/hardening.sh).
hardening_flags_ok() {
  local log=$1 what=$2 line flag flags=(-fstack-clash-protection)
  [[ "$(uname -m)" == @(x86_64|i?86) ]] && flags+=(-fcf-protection)
  line=$(main_compile_command "$log")
  for flag in "${flags[@]}"; do
    [[ " $line " == *" $flag "* ]] || fail "$what: the compile command lacks $flag: $line"
  done
  hardening_fortify_compiled=0
  if [[ " $line " == *" -D_FORTIFY_SOURCE="[1-3]" "* || " $line " == *",-D_FORTIFY_SOURCE="[1-3]" "* ]]; then
    hardening_fortify_compiled=1
  fi
}

# shellcheck source=../tests/scripts/lib/needed.sh
source "$root/tests/scripts/lib/needed.sh"
# only_libc_needed PROGRAM WHAT: the packaged program needs no shared library but the
# C library (and the loader), with the distribution's flags as with the project's.
only_libc_needed() {
  local program=$1 what=$2 others
  note "NEEDED, $what: $(needed_libraries "$program" | tr '\n' ' ')"
  others=$(needs_only_libc "$program") || fail "$what: the program needs more than the C library: $others"
}

# --- 2. the Debian source package ------------------------------------------------
# Set by debian_build for the checks after it: the unpacked source tree and its
# build tree, the .deb and where it is unpacked.
deb_dir=$scratch/debian
deb_tree=$deb_dir/$name
deb_build=""
deb=""
deb_root=$deb_dir/root

# debian_can_build: the tools and a builder who is not root are there.
debian_can_build() {
  local missing=() tool
  for tool in dpkg-buildpackage dpkg-source dh lintian; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  if ((${#missing[@]})); then
    skipped "Debian source package: ${missing[*]} not installed (dpkg-dev, debhelper, lintian)"
    return 1
  fi
  if [[ -z "$builder" ]]; then
    skipped "Debian source package: running as root, and no user nobody (or setpriv) to build as"
    return 1
  fi
}

# debian_source_tree DIR: the tarball unpacked in DIR, with debian/ of the committed
# tree (the tarball leaves it out: .gitattributes; the tree object itself, so that
# the export-ignore does not apply), owned by the builder.
debian_source_tree() {
  local dir=$1
  mkdir -p "$dir"
  tar -xzf "$tarball" -C "$dir"
  git -C "$root" archive --format=tar --prefix=debian/ HEAD:debian | tar -x -C "$dir/$name"
  [ "$builder" = "$(id -un)" ] || chown -R "$builder" "$dir"
}

# debian_build: `dpkg-buildpackage -us -uc` of the source package as the builder, the
# summary of its tests and the flags of its compile command; sets deb and deb_build.
debian_build() {
  mkdir -p "$deb_dir"
  cp "$tarball" "$deb_dir/mervantic_$version.orig.tar.gz"
  debian_source_tree "$deb_dir"
  if ! (cd "$deb_tree" && dpkg-checkbuilddeps) >"$deb_dir/builddeps.log" 2>&1; then
    skipped "Debian source package: build dependencies missing: $(sed -n 's/.*Unmet build dependencies: //p' "$deb_dir/builddeps.log")"
    return 0
  fi
  note "dpkg-buildpackage -us -uc as $builder in $deb_tree"
  if ! (cd "$deb_tree" && as_builder env DEB_BUILD_OPTIONS="parallel=$jobs" \
        dpkg-buildpackage -us -uc) >"$deb_dir/build.log" 2>&1; then
    build_failed "$deb_dir/build.log" "dpkg-buildpackage -us -uc"
    return 0
  fi
  sed -n '/tests passed, /p; /^The following tests did not run:/,/^$/p' "$deb_dir/build.log"
  grep '^[0-9]*: skipped: \|^skipped: ' "$deb_dir/build.log" | sed 's/^[0-9]*: //; s/^skipped: /skipped: under dh_auto_test: /' |
    sort -u
  compile_flags_ok "$deb_dir/build.log" "dpkg-buildpackage" "-D_FORTIFY_SOURCE=2"
  hardening_flags_ok "$deb_dir/build.log" "dpkg-buildpackage"
  deb=$(ls "$deb_dir"/mervantic_"${version}"-1_*.deb)
  deb_build=$(ls -d "$deb_tree"/obj-*)
  mkdir "$deb_root"
  dpkg-deb -x "$deb" "$deb_root"
}

# debian_lintian: lintian --pedantic on the .changes finds no error or warning.
debian_lintian() {
  local changes status=0
  changes=$deb_dir/mervantic_${version}-1_$(dpkg --print-architecture).changes
  [[ -f "$changes" ]] || { fail "no $(basename "$changes")"; return 0; }
  (cd "$deb_dir" && as_builder lintian --pedantic --display-info "$changes") >"$deb_dir/lintian.txt" 2>&1 ||
    status=$?
  note "lintian --pedantic --display-info $(basename "$changes") (status $status):"
  cat "$deb_dir/lintian.txt"
  if grep -qE '^[EW]: ' "$deb_dir/lintian.txt" || ((status != 0)); then
    fail "lintian reports errors or warnings on the source or binary package"
  fi
}

# debian_autopkgtests: the autopkgtest tests, by hand, with the package's program
# first on PATH.
debian_autopkgtests() {
  local test
  for test in $(sed -n 's/^Tests: *//p' "$deb_tree/debian/tests/control" | tr ',' ' '); do
    if (cd "$deb_tree" && PATH=$deb_root/usr/bin:$PATH AUTOPKGTEST_TMP=$(mktemp -d "$scratch/autopkgtest.XXXXXX") \
          sh "debian/tests/$test"); then
      note "debian/tests/$test: passed"
    else
      fail "debian/tests/$test"
    fi
  done
}

# debian_matches_cpack: one definition of what the package holds. CPack's .deb, made
# the README's way from the same tarball, holds the same files, the same copyright
# file, upstream changelog and manual page; the Debian changelog is the one file only
# the Debian revision has, and the overrides of CPack's package come first in the
# Debian package's, which adds its own after them.
debian_matches_cpack() {
  local cpack_build=$scratch/cpack ours theirs file overrides=usr/share/lintian/overrides/mervantic
  tar -xzf "$tarball" -C "$scratch" --one-top-level=cpack-src --strip-components=1
  if ! cmake -S "$scratch/cpack-src" -B "$cpack_build" -DMERVANTIC_TESTS=OFF -DMERVANTIC_BENCHMARKS=OFF \
         >"$scratch/cpack.log" 2>&1 ||
     ! cmake --build "$cpack_build" -j "$jobs" --target mervantic >>"$scratch/cpack.log" 2>&1 ||
     ! (cd "$cpack_build" && cpack -G DEB) >>"$scratch/cpack.log" 2>&1; then
    tail -n 30 "$scratch/cpack.log"
    fail "CPack's .deb from the tarball"
    return 0
  fi
  list() { dpkg-deb -c "$1" | awk '{ print $NF }' | grep -v '/$' | sort; }
  ours=$(list "$deb" | grep -vx './usr/share/doc/mervantic/changelog.Debian.gz')
  theirs=$(list "$cpack_build"/mervantic_"${version}"_*.deb)
  if [[ "$ours" == "$theirs" ]]; then
    note "the .deb from debian/ and CPack's .deb hold the same files (and changelog.Debian.gz):"
    sed 's/^/   /' <<<"$theirs"
  else
    fail "the .deb from debian/ and CPack's hold different files: $(diff <(echo "$theirs") <(echo "$ours") | grep '^[<>]' | tr '\n' ' ')"
  fi
  mkdir "$scratch/cpack-root"
  dpkg-deb -x "$cpack_build"/mervantic_"${version}"_*.deb "$scratch/cpack-root"
  for file in usr/share/doc/mervantic/copyright usr/share/doc/mervantic/changelog.gz usr/share/man/man1/mervantic.1.gz; do
    cmp -s "$deb_root/$file" "$scratch/cpack-root/$file" || fail "$file differs between the two .debs"
  done
  head -c "$(stat -c %s "$scratch/cpack-root/$overrides")" "$deb_root/$overrides" |
    cmp -s - "$scratch/cpack-root/$overrides" ||
    fail "the Debian package's lintian overrides do not start with CPack's package's (packaging/lintian-overrides)"
}

# debian_nocheck: the binary package built with DEB_BUILD_OPTIONS=nocheck and the
# nocheck profile, in a tree of its own: the build dependencies marked <!nocheck> are
# not asked for, no test is compiled or run, and the package holds the same files and
# the same program, byte for byte, as the build with its tests.
debian_nocheck() {
  local dir=$deb_dir/nocheck log=$deb_dir/nocheck/build.log start=$SECONDS other
  debian_source_tree "$dir"
  if ! (cd "$dir/$name" && as_builder env DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
        dpkg-buildpackage -us -uc -b -Pnocheck) >"$log" 2>&1; then
    build_failed "$log" "dpkg-buildpackage -b with nocheck"
    return 0
  fi
  no_tests_built "$log" "nocheck" "$start"
  other=$(ls "$dir"/mervantic_"${version}"-1_*.deb)
  [[ "$(dpkg-deb -c "$other" | awk '{ print $NF }')" == "$(dpkg-deb -c "$deb" | awk '{ print $NF }')" ]] ||
    fail "nocheck: the package holds other files than the build with tests"
  mkdir "$dir/root"
  dpkg-deb -x "$other" "$dir/root"
  cmp -s "$dir/root/usr/bin/mervantic" "$deb_root/usr/bin/mervantic" ||
    fail "nocheck: the program differs from the one built with the tests"
}

debian_package() {
  debian_can_build || return 0
  debian_build
  [[ -n "$deb" ]] || return 0
  debian_lintian
  hardening "$deb_root/usr/bin/mervantic" "the package built from debian/" "$deb_build"
  only_libc_needed "$deb_root/usr/bin/mervantic" "the package built from debian/"
  debian_autopkgtests
  debian_matches_cpack
  debian_nocheck
}

# --- 3. the RPM --------------------------------------------------------------------
rpm_package() {
  if ! command -v rpmbuild >/dev/null; then
    skipped "RPM: rpmbuild is not installed (package rpm)"
    return
  fi
  if [[ -z "$builder" ]]; then
    skipped "RPM: running as root, and no user nobody (or setpriv) to build as"
    return
  fi
  local dir=$scratch/rpm macros=()
  mkdir -p "$dir"
  # The builder reads its files from the scratch directory: the source tree may lie
  # in a directory that no other user can enter (a home, a mktemp -d).
  cp "$root/tests/packaging/fedora-cmake.macros" "$root/tests/packaging/rpmlint.toml" "$dir/"
  if [[ -z "$(rpm --eval '%{?cmake_build}')" ]]; then
    macros=(--load "$dir/fedora-cmake.macros")
    note "rpm has no %cmake macros here: Fedora's loaded from tests/packaging/fedora-cmake.macros"
  fi
  # The build tree is kept (--noclean) for the hardening check, which reads its objects.
  rpm_options=(--nodeps "${macros[@]}" --define "_smp_mflags -j$jobs" --noclean)
  local options=("${rpm_options[@]}" --define "_topdir $dir/top")
  cp "$tarball" "$dir/"
  [ "$builder" = "$(id -un)" ] || chown -R "$builder" "$dir"
  note "rpmbuild -ta --nodeps $(basename "$tarball") as $builder"
  if ! (cd "$dir" && as_builder rpmbuild -ta "${options[@]}" "$(basename "$tarball")") \
       >"$dir/build.log" 2>&1; then
    build_failed "$dir/build.log" "rpmbuild -ta"
    return
  fi
  sed -n '/tests passed, /p; /^The following tests did not run:/,/^$/p' "$dir/build.log"
  tail -n 6 "$dir/build.log"
  local want
  # The distribution's CXXFLAGS as rpm gives them, all of which the command must hold.
  want=$(rpm "${macros[@]}" --eval '%{?build_cxxflags}%{!?build_cxxflags:%{optflags}}')
  compile_flags_ok "$dir/build.log" "rpmbuild" "$want"
  hardening_flags_ok "$dir/build.log" "rpmbuild"
  local rpms=("$dir"/top/RPMS/*/mervantic-*"$version"-*.rpm "$dir"/top/SRPMS/mervantic-"$version"-*.src.rpm)
  if command -v rpmlint >/dev/null; then
    note "rpmlint:"
    local lint_status=0
    (cd "$dir" && as_builder env HOME="$dir" rpmlint -c "$dir/rpmlint.toml" "${rpms[@]}") \
      >"$dir/rpmlint.txt" 2>&1 || lint_status=$?
    tail -n 20 "$dir/rpmlint.txt"
    if ((lint_status != 0)) || grep -q ': E: ' "$dir/rpmlint.txt"; then
      fail "rpmlint reports errors (status $lint_status)"
    fi
  else
    skipped "rpmlint is not installed"
  fi
  local binary_rpm=("$dir"/top/RPMS/*/mervantic-"$version"-[0-9]*.rpm)
  note "the RPM holds:"
  rpm -qlp "${binary_rpm[0]}" 2>/dev/null | sed 's/^/   /'
  mkdir -p "$dir/root"
  (cd "$dir/root" && rpm2cpio "${binary_rpm[0]}" | cpio -idm --quiet)
  hardening "$dir/root/usr/bin/mervantic" "the RPM" "$dir/top/BUILD/$name/redhat-linux-build"
  only_libc_needed "$dir/root/usr/bin/mervantic" "the RPM"
  rpm_built=${binary_rpm[0]}
}

# rpm_without_check: the binary RPM built --without check, in a top directory of its
# own: no test compiled or run, and the same files as the RPM built with its tests
# but for the build-id link (the programs differ in their debugging information,
# which names the build tree).
rpm_without_check() {
  local dir=$scratch/rpm/without-check log=$scratch/rpm/without-check/build.log start=$SECONDS
  mkdir -p "$dir"
  [ "$builder" = "$(id -un)" ] || chown -R "$builder" "$dir"
  if ! (cd "$scratch/rpm" && as_builder rpmbuild -tb "${rpm_options[@]}" --define "_topdir $dir/top" \
        --without check "$(basename "$tarball")") >"$log" 2>&1; then
    build_failed "$log" "rpmbuild -tb --without check"
    return 0
  fi
  no_tests_built "$log" "--without check" "$start"
  files() { rpm -qlp "$1" | grep -v '^/usr/lib/\.build-id/'; }
  [[ "$(files "$dir"/top/RPMS/*/mervantic-"$version"-[0-9]*.rpm)" == "$(files "$rpm_built")" ]] ||
    fail "--without check: the RPM holds other files than the one built with the tests"
}

rpm_built=""  # the binary RPM, once rpm_package has built it
rpm_options=()

debian_package
rpm_package
[[ -z "$rpm_built" ]] || rpm_without_check

if ((failures)); then
  echo "source packages: $failures failure(s)"
  exit 1
fi
note "source packages: passed"
