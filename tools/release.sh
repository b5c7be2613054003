#!/usr/bin/env bash
# Writes the release tarball, mervantic-VERSION.tar.gz, from the committed tree
# (HEAD; what is not committed is not in it) and prints its path.
#
#   tools/release.sh [-o DIR] [--check]
#
#   -o DIR    where the tarball goes (default build/release in the tree)
#   --check   then unpack it in a scratch directory, build it there with the tests
#             and run them (ctest, the emulator suite aside), as a packager would
#
# VERSION is the project's, from project(mervantic VERSION ...) in the committed
# CMakeLists.txt. Everything unpacks into mervantic-VERSION/. The archive is the
# same bytes on every run for the same commit and SOURCE_DATE_EPOCH: the files in
# name order, owner and group 0, modes without group or other write, every mtime
# SOURCE_DATE_EPOCH (the commit's time when it is not set), gzip -n (no name or
# time stamp in the gzip header). The tarball has no .git: nothing in the build
# needs one.
#
# A release is tagged vVERSION (git tag -a v1.00 -m "mervantic 1.00") on the commit
# the tarball was made from; this script neither makes nor pushes tags.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$root/build/release
check=0
while (($#)); do
  case $1 in
    -o) out=$2; shift 2 ;;
    --check) check=1; shift ;;
    -h | --help) sed -n '2,20p' "$0"; exit 0 ;;
    *) echo "release.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

cd "$root"
# The modes the unpacked files get, and so the archive's, do not depend on the caller's umask.
umask 022
git rev-parse --verify -q HEAD >/dev/null || { echo "release.sh: no commit in $root" >&2; exit 1; }
version=$(git show HEAD:CMakeLists.txt |
  sed -n 's/^project([[:space:]]*mervantic[[:space:]]\{1,\}VERSION[[:space:]]\{1,\}\([0-9.]*\).*/\1/p')
[[ -n "$version" ]] || { echo "release.sh: no project version in CMakeLists.txt" >&2; exit 1; }
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct HEAD)}
[[ "$epoch" =~ ^[0-9]+$ ]] || { echo "release.sh: SOURCE_DATE_EPOCH is not a number: $epoch" >&2; exit 1; }
if [[ -n "$(git status --porcelain --untracked-files=no)" ]]; then
  echo "release.sh: note: uncommitted changes are not in the tarball" >&2
fi

name=mervantic-$version
mkdir -p "$out"
out=$(cd "$out" && pwd)
tarball=$out/$name.tar.gz
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mervantic-release.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# git archive's own tar carries the commit id in a global header and takes its
# mtimes from the commit; it is unpacked and packed again so that only the tree's
# contents and SOURCE_DATE_EPOCH decide the bytes.
git archive --format=tar --prefix="$name/" HEAD | tar -x -C "$scratch"
tar -c -C "$scratch" --sort=name --format=posix \
  --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime \
  --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --mode=go-w \
  "$name" | gzip -9n >"$tarball.tmp"
mv "$tarball.tmp" "$tarball"

if ((check)); then
  mkdir "$scratch/check"
  tar -xzf "$tarball" -C "$scratch/check"
  tree=$scratch/check/$name
  [[ ! -e "$tree/.git" ]] || { echo "release.sh: the tarball holds .git" >&2; exit 1; }
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  {
    cmake -S "$tree" -B "$tree/build" "${generator[@]}" -DMERVANTIC_WERROR=ON &&
      cmake --build "$tree/build" -j "${MERVANTIC_JOBS:-6}" &&
      ctest --test-dir "$tree/build" -LE emulator -j 4 --timeout 600 --output-on-failure
  } >"$out/$name.check.log" 2>&1 || {
    tail -n 60 "$out/$name.check.log" >&2
    echo "release.sh: the unpacked tarball did not build and pass its tests (log: $out/$name.check.log)" >&2
    exit 1
  }
  echo "release.sh: unpacked, built and tested: $(grep -E 'tests passed' "$out/$name.check.log")" >&2
fi
echo "$tarball"
