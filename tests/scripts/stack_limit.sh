#!/usr/bin/env bash
# The stack limit a shell may set (ulimit -s). With none at all (unlimited) a
# run of any build ends normally. From 16 KiB up a run of the static build ends
# normally, whatever the kernel's random placement of the stack leaves of it (a
# dynamically linked one needs 20 KiB: its loader alone takes more than 16 KiB
# in some runs); with less room than the run needs it
# ends with the report "Out of stack space" and status 255, the data file
# untouched, never by a signal, wherever the C run-time's start-up gets as far
# as main. Every run has a deadline (lib/deadline.sh).
set -uo pipefail
# shellcheck source=lib/faults.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.sh"

command -v prlimit >/dev/null || skip "prlimit is not installed"
command -v setarch >/dev/null || skip "setarch is not installed"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
make_records "$scratch"
work=$scratch/dir
runs=0
extra_environment=""
readonly out_of_stack=$'\r\nOut of stack space in module MERVAN   at address 1F6B:0000\r\n'

# limited LIMIT [LAUNCHER...]: one run with the stack limit LIMIT (bytes, or
# unlimited), in the environment of a login shell with a few variables; sets status.
limited() {
  local limit=$1
  shift
  rm -rf "$work"
  mkdir "$work"
  cp "$scratch/original" "$work/SYSTEM.DAT"
  within "stack limit $limit${extra_environment:+ with ${#extra_environment} bytes of environment}${*:+ under $*}" \
    "$work" env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 TERM=xterm \
    ${extra_environment:+"EXTRA=$extra_environment"} "$@" prlimit --stack="$limit" "$binary" \
    <"$scratch/answer" >"$scratch/out" 2>/dev/null
  runs=$((runs + 1))
}

# No limit (ulimit -s unlimited, common in shells' settings): as much room as
# the run can want, in any build, with the placement randomised or fixed.
for launcher in "" "setarch $(uname -m) -R"; do
  # shellcheck disable=SC2086  # the launcher's words
  limited unlimited $launcher
  name="stack limit unlimited${launcher:+ under $launcher}"
  [ "$status" = 0 ] || fail "$name: exit status $status, not 0: $(tail -c 80 "$scratch/out" | od -c | head -3)"
  ends_with "$scratch/out" "$confirmation" || fail "$name: no confirmation"
  cmp -s "$scratch/answered" "$work/SYSTEM.DAT" || fail "$name: the answer is not in the file"
done

# The dynamic loader of a dynamically linked program needs more stack than
# the program itself; the limits below are for the program.
if ! program_is_static; then
  echo "skipped: the limits from 4 KiB to 64 KiB: the program is linked dynamically; the static build is measured"
  echo "stack limits: $runs runs, $failures failed"
  [ "$failures" = 0 ]
  exit
fi

# Randomised placement, as every run has it: 16 KiB and more always suffice.
for limit in 16384 20480 65536; do
  for ((i = 0; i < 20; i++)); do
    limited "$limit"
    name="stack limit $limit, run $i"
    [ "$status" = 0 ] || { fail "$name: exit status $status, not 0"; break; }
    ends_with "$scratch/out" "$confirmation" || { fail "$name: no confirmation"; break; }
    cmp -s "$scratch/answered" "$work/SYSTEM.DAT" || { fail "$name: the answer is not in the file"; break; }
  done
done

# A shell's environment of 2 KiB takes its room from the same limit: 16 KiB
# still suffice, whatever the random placement.
extra_environment=$(printf '%2000s' '' | tr ' ' x)
for ((i = 0; i < 40; i++)); do
  limited 16384
  name="stack limit 16384 with 2 KiB of environment, run $i"
  [ "$status" = 0 ] || { fail "$name: exit status $status, not 0"; break; }
  cmp -s "$scratch/answered" "$work/SYSTEM.DAT" || { fail "$name: the answer is not in the file"; break; }
done
extra_environment=""

# Placement fixed (no randomisation): less room than the run needs is found
# at start-up and reported; the report itself fits in what is left. One page
# of stack (a limit under two counts as one) less 1,000 bytes of environment
# leaves about 2 KiB below main. Much more environment, and the C run-time's
# own start-up, before main, no longer fits.
extra_environment=$(printf '%1000s' '' | tr ' ' x)
for limit in 4096 6144 7168; do
  limited "$limit" setarch "$(uname -m)" -R
  name="stack limit $limit"
  [ "$status" = 255 ] || fail "$name: exit status $status, not 255"
  ends_with "$scratch/out" "$out_of_stack" ||
    fail "$name: not ended by the report: $(tail -c 80 "$scratch/out" | od -c | head -3)"
  grep -a -q 'Old system total:' "$scratch/out" && fail "$name: the edit went on"
  cmp -s "$scratch/original" "$work/SYSTEM.DAT" || fail "$name: the data file changed"
done
# Nearly all of one page taken by the environment (2,150 bytes, some 300 short of
# where the C run-time's own start-up fails): main finds little more than its own
# frame, and start-up and the report go on a stack of their own.
extra_environment=$(printf '%2150s' '' | tr ' ' x)
limited 4096 setarch "$(uname -m)" -R
[ "$status" = 255 ] || fail "stack limit 4096, 2150 bytes of environment: exit status $status, not 255"
ends_with "$scratch/out" "$out_of_stack" ||
  fail "stack limit 4096, 2150 bytes of environment: not ended by the report: $(tail -c 80 "$scratch/out" | od -c | head -3)"
cmp -s "$scratch/original" "$work/SYSTEM.DAT" || fail "stack limit 4096, 2150 bytes of environment: the data file changed"
extra_environment=""
limited 16384 setarch "$(uname -m)" -R
[ "$status" = 0 ] || fail "stack limit 16384, no randomisation: exit status $status, not 0"

echo "stack limits: $runs runs, $failures failed"
[ "$failures" = 0 ]
