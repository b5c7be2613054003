#!/usr/bin/env bash
# The source packages, built as the distributions build them, from the committed
# tree (HEAD), in a scratch directory:
#   1. the release tarball (tools/release.sh) made twice: the same bytes;
#   2. the Debian source package: the tarball as mervantic_VERSION.orig.tar.gz with
#      debian/ beside it, `dpkg-buildpackage -us -uc` as a user who is not root
#      (nobody, when run as root), lintian --pedantic on the .changes (no error or
#      warning), the files of the .deb against those of CPack's .deb (the same, but
#      for the Debian changelog), debian/tests run by hand against the program of
#      the .deb, and hardening-check;
#   3. the RPM: `rpmbuild -ta` from the tarball (--nodeps: the build dependencies
#      carry Fedora's names; where rpm has no %cmake macros, Fedora's are loaded
#      from tests/packaging/fedora-cmake.macros), the compile commands checked for
#      the distribution's flags and none of the project's Release ones, rpmlint,
#      and hardening-check.
#
#   tools/source-packages.sh [SCRATCH]   (default: a new temporary directory, removed)
#
# Each part that cannot run here prints "skipped: REASON". Exit status: 0 passed,
# 1 failed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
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

# compile_flags_ok LOG WHAT PATTERN: the compile command of the program's main.cc
# in a verbose build log has the distribution's flags (PATTERN) and none of the
# project's own Release flags.
compile_flags_ok() {
  local log=$1 what=$2 want=$3 line
  line=$(grep -E -- '-o CMakeFiles/mervantic\.dir/app/main\.cc\.o' "$log" | head -n 1)
  if [[ -z "$line" ]]; then
    fail "$what: no compile command for the program's app/main.cc in the log"
    return
  fi
  [[ "$line" == *"$want"* ]] || fail "$what: the compile command lacks the distribution's $want: $line"
  if grep -qE -- ' -O3 | -ffunction-sections | -flto' <<<"$line "; then
    fail "$what: the project's Release flags in the compile command: $line"
  fi
  note "$what: compiled with the distribution's flags: $(grep -oE -- ' -O[0-9s]| -D_FORTIFY_SOURCE=[0-9]| -fstack-protector-strong| -g( |$)' <<<"$line" | tr -d '\n')"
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
  fail "$what (log: $log)"
}

hardening() {
  local program=$1 what=$2
  if command -v hardening-check >/dev/null; then
    note "hardening-check, $what:"
    hardening-check "$program" || true
  else
    skipped "hardening-check of $what: devscripts is not installed"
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
debian_package() {
  local missing=()
  for tool in dpkg-buildpackage dpkg-source dh lintian; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  if ((${#missing[@]})); then
    skipped "Debian source package: ${missing[*]} not installed (dpkg-dev, debhelper, lintian)"
    return
  fi
  if [[ -z "$builder" ]]; then
    skipped "Debian source package: running as root, and no user nobody (or setpriv) to build as"
    return
  fi
  local dir=$scratch/debian
  mkdir -p "$dir"
  cp "$tarball" "$dir/mervantic_$version.orig.tar.gz"
  tar -xzf "$tarball" -C "$dir"
  # debian/ of the committed tree (the tarball leaves it out: .gitattributes); the
  # tree object itself, so that the export-ignore does not apply.
  git -C "$root" archive --format=tar --prefix=debian/ HEAD:debian | tar -x -C "$dir/$name"
  if ! (cd "$dir/$name" && dpkg-checkbuilddeps) >"$dir/builddeps.log" 2>&1; then
    skipped "Debian source package: build dependencies missing: $(sed -n 's/.*Unmet build dependencies: //p' "$dir/builddeps.log")"
    return
  fi
  [ "$builder" = "$(id -un)" ] || chown -R "$builder" "$dir"
  note "dpkg-buildpackage -us -uc as $builder in $dir/$name"
  if ! (cd "$dir/$name" && as_builder env DEB_BUILD_OPTIONS="parallel=$jobs" \
        dpkg-buildpackage -us -uc) >"$dir/build.log" 2>&1; then
    build_failed "$dir/build.log" "dpkg-buildpackage -us -uc"
    return
  fi
  sed -n '/tests passed, /p; /^The following tests did not run:/,/^$/p' "$dir/build.log"
  grep '^[0-9]*: skipped: \|^skipped: ' "$dir/build.log" | sed 's/^[0-9]*: //; s/^skipped: /skipped: under dh_auto_test: /' |
    sort -u
  compile_flags_ok "$dir/build.log" "dpkg-buildpackage" "-D_FORTIFY_SOURCE=2"

  local changes
  changes=$dir/mervantic_${version}-1_$(dpkg --print-architecture).changes
  [[ -f "$changes" ]] || { fail "no $(basename "$changes")"; return; }
  local lintian_status=0
  (cd "$dir" && as_builder lintian --pedantic --display-info "$changes") >"$dir/lintian.txt" 2>&1 ||
    lintian_status=$?
  note "lintian --pedantic --display-info $(basename "$changes") (status $lintian_status):"
  cat "$dir/lintian.txt"
  if grep -qE '^[EW]: ' "$dir/lintian.txt" || ((lintian_status != 0)); then
    fail "lintian reports errors or warnings on the source or binary package"
  fi

  local deb
  deb=$(ls "$dir"/mervantic_"${version}"-1_*.deb)
  mkdir "$dir/root"
  dpkg-deb -x "$deb" "$dir/root"
  hardening "$dir/root/usr/bin/mervantic" "the package built from debian/"
  only_libc_needed "$dir/root/usr/bin/mervantic" "the package built from debian/"

  # The autopkgtest tests, by hand, with the package's program first on PATH.
  local test
  for test in $(sed -n 's/^Tests: *//p' "$dir/$name/debian/tests/control" | tr ',' ' '); do
    if (cd "$dir/$name" && PATH=$dir/root/usr/bin:$PATH AUTOPKGTEST_TMP=$(mktemp -d "$scratch/autopkgtest.XXXXXX") \
          sh "debian/tests/$test"); then
      note "debian/tests/$test: passed"
    else
      fail "debian/tests/$test"
    fi
  done

  # One definition of what the package holds: CPack's .deb, made the README's way
  # from the same tarball, holds the same files; the Debian changelog is the one
  # file only the Debian revision has.
  local cpack_build=$scratch/cpack
  tar -xzf "$tarball" -C "$scratch" --one-top-level=cpack-src --strip-components=1
  if cmake -S "$scratch/cpack-src" -B "$cpack_build" -DMERVANTIC_TESTS=OFF -DMERVANTIC_BENCHMARKS=OFF \
       >"$scratch/cpack.log" 2>&1 &&
     cmake --build "$cpack_build" -j "$jobs" --target mervantic >>"$scratch/cpack.log" 2>&1 &&
     (cd "$cpack_build" && cpack -G DEB) >>"$scratch/cpack.log" 2>&1; then
    list() { dpkg-deb -c "$1" | awk '{ print $NF }' | grep -v '/$' | sort; }
    local ours theirs
    ours=$(list "$deb" | grep -vx './usr/share/doc/mervantic/changelog.Debian.gz')
    theirs=$(list "$cpack_build"/mervantic_"${version}"_*.deb)
    if [[ "$ours" == "$theirs" ]]; then
      note "the .deb from debian/ and CPack's .deb hold the same files (and changelog.Debian.gz):"
      sed 's/^/   /' <<<"$theirs"
    else
      fail "the .deb from debian/ and CPack's hold different files: $(diff <(echo "$theirs") <(echo "$ours") | grep '^[<>]' | tr '\n' ' ')"
    fi
    # The same copyright file and upstream changelog; the overrides of CPack's
    # package first in the Debian package's, which adds its own after them.
    mkdir "$scratch/cpack-root"
    dpkg-deb -x "$cpack_build"/mervantic_"${version}"_*.deb "$scratch/cpack-root"
    local file
    for file in usr/share/doc/mervantic/copyright usr/share/doc/mervantic/changelog.gz usr/share/man/man1/mervantic.1.gz; do
      cmp -s "$dir/root/$file" "$scratch/cpack-root/$file" || fail "$file differs between the two .debs"
    done
    local overrides=usr/share/lintian/overrides/mervantic
    head -c "$(stat -c %s "$scratch/cpack-root/$overrides")" "$dir/root/$overrides" |
      cmp -s - "$scratch/cpack-root/$overrides" ||
      fail "the Debian package's lintian overrides do not start with CPack's package's (packaging/lintian-overrides)"
  else
    tail -n 30 "$scratch/cpack.log"
    fail "CPack's .deb from the tarball"
  fi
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
  local options=(--nodeps "${macros[@]}" --define "_topdir $dir/top" --define "_smp_mflags -j$jobs")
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
  hardening "$dir/root/usr/bin/mervantic" "the RPM"
  only_libc_needed "$dir/root/usr/bin/mervantic" "the RPM"
}

debian_package
rpm_package

if ((failures)); then
  echo "source packages: $failures failure(s)"
  exit 1
fi
note "source packages: passed"
