#!/usr/bin/env bash
# One version: the project's (project(mervantic VERSION ...) in CMakeLists.txt) is
# the one every other place must show. Checks the banner the built program prints,
# the configured build's CMAKE_PROJECT_VERSION, the manual page's title line, the
# upstream changelog, the Debian changelog's upstream part (in a tree that has
# debian/) and the RPM spec.
#
# Environment (set by ctest): MERVANTIC_SOURCE_DIR, MERVANTIC_BINARY, and
# MERVANTIC_BUILD_DIR (optional: the configured build whose cache is read).
# Exit status: 0 passed, 1 failed.
set -uo pipefail
# shellcheck source=lib/deadline.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/deadline.sh"

src=${MERVANTIC_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
# Run by hand, the variable may be missing: said so, and nothing else is checked.
if [[ -z "${MERVANTIC_BINARY:-}" ]]; then
  echo "FAIL: MERVANTIC_BINARY is not set: it names the built program, as ctest sets it (MERVANTIC_BINARY=build/dev/mervantic bash $0)"
  exit 1
fi
if ! binary=$(realpath -e "$MERVANTIC_BINARY" 2>/dev/null) || [[ ! -x "$binary" ]]; then
  echo "FAIL: MERVANTIC_BINARY names no program: '$MERVANTIC_BINARY'"
  exit 1
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

version=$(sed -n 's/^project([[:space:]]*mervantic[[:space:]]\{1,\}VERSION[[:space:]]\{1,\}\([0-9.]*\).*/\1/p' \
          "$src/CMakeLists.txt")
[[ "$version" =~ ^[0-9]+\.[0-9]+$ ]] || { echo "FAIL: no version MAJOR.MINOR in CMakeLists.txt: '$version'"; exit 1; }
echo "-- the project's version: $version"

# The banner: the first line the program prints, in a directory without a data
# file (the run is refused; nothing of the source tree is touched).
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
within "the run that shows the banner" "$scratch" "$binary" </dev/null >"$scratch/out" 2>&1
banner=$(tr -d '\r' <"$scratch/out" | sed -n '/^Mervantic /{p;q}')
[[ "$banner" == "Mervantic v$version" ]] || fail "the banner is '$banner', expected 'Mervantic v$version'"

if [[ -n "${MERVANTIC_BUILD_DIR:-}" && -f "$MERVANTIC_BUILD_DIR/CMakeCache.txt" ]]; then
  cached=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$MERVANTIC_BUILD_DIR/CMakeCache.txt")
  [[ "$cached" == "$version" ]] || fail "the build's CMAKE_PROJECT_VERSION is '$cached'"
fi

title=$(sed -n 's/^\.TH MERVANTIC 1 \("[^"]*"\|[^ "]*\) "\([^"]*\)".*/\2/p' "$src/doc/mervantic.1")
[[ "$title" == "mervantic $version" ]] || fail "the manual page's title line names '$title'"

top_entry() { sed -n '1s/^mervantic (\([^)]*\)).*/\1/p' "$1"; }
upstream=$(top_entry "$src/packaging/changelog")
[[ "$upstream" == "$version" ]] || fail "packaging/changelog's last entry is '$upstream'"
# debian/ is in the git tree, not in the release tarball (.gitattributes).
if [[ -f "$src/debian/changelog" ]]; then
  debian=$(top_entry "$src/debian/changelog")
  [[ "${debian%-*}" == "$version" && "$debian" == *-* ]] ||
    fail "debian/changelog's last entry is '$debian', expected $version-REVISION"
fi
if [[ -f "$src/mervantic.spec" ]]; then
  spec=$(sed -n 's/^Version:[[:space:]]*//p' "$src/mervantic.spec")
  [[ "$spec" == "$version" ]] || fail "mervantic.spec's Version is '$spec'"
  grep -q "^\* .* - $version-" "$src/mervantic.spec" || fail "mervantic.spec's %changelog has no entry for $version"
else
  fail "no mervantic.spec"
fi

if (( failures )); then
  echo "$failures disagreement(s) with version $version"
  exit 1
fi
echo "-- banner, manual page, changelogs and spec all give $version"
