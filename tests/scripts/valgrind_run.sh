#!/usr/bin/env bash
# Whole runs of the built program under valgrind memcheck: the normal path and a
# reported error, each with no memory error and no leak. Every run has a deadline
# (lib/deadline.sh).
set -euo pipefail
binary=${MERVANTIC_BINARY:?}
source_dir=${MERVANTIC_SOURCE_DIR:?}
# shellcheck source=lib/deadline.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/deadline.sh"

if ! command -v valgrind >/dev/null; then
  echo "skipped: valgrind is not installed"
  exit 77
fi
if ! readelf -d "$binary" 2>/dev/null | grep -q NEEDED; then
  # memcheck replaces malloc through the dynamic loader; a static binary has none.
  echo "skipped: $binary is linked statically; the dynamically linked build runs this"
  exit 77
fi

if readelf -d "$binary" 2>/dev/null | grep -q 'NEEDED.*lib[at]san'; then
  echo "skipped: $binary is built with a sanitizer, which valgrind cannot run under"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

check() {
  local name=$1 answer=$2 expect=$3 want_status=$4 status=0
  cp "$source_dir/sample/system.dat" system.dat
  printf '%s' "$answer" >input
  within "$name under valgrind" . valgrind -q --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect,possible \
    --show-leak-kinds=definite,indirect,possible "$binary" <input >output 2>valgrind.log
  if [ "$status" = 99 ]; then
    echo "FAIL: $name: valgrind reported errors"
    cat valgrind.log
    exit 1
  fi
  if [ "$status" != "$want_status" ]; then
    echo "FAIL: $name: exit status $status, not $want_status"
    exit 1
  fi
  if [ -s valgrind.log ]; then
    echo "FAIL: $name: valgrind printed something"
    cat valgrind.log
    exit 1
  fi
  if ! grep -q "$expect" output; then
    echo "FAIL: $name: output lacks '$expect'"
    od -c output | head -20
    exit 1
  fi
  echo "ok: $name"
}

check "normal run" $'1500\r' "New total confirmed at: 1500 " 0
check "reported error" $'3000000000\r' "Overflow in module MERVAN   at address" 6
check "break" $'12\x03' "\*Break\*" 130
