#!/usr/bin/env bash
# Standard output redirected to a character device that is no terminal (/dev/null
# here), each write of the run failed in turn (strace fault injection). A critical
# error of the device (EIO, ENXIO, ENODEV) ends the run with the report "Device I/O
# error" at the print that met it and status 57, the data file as it was when the
# failure comes before the record's write and holding the answer after it; any
# other failure (ENOSPC, EPIPE) is ignored and the run completes. The same errors on
# a regular file are ignored: only a device reports a critical error. What the
# program wrote is read from strace's record of its writes, since the device keeps
# nothing.
set -uo pipefail
# shellcheck source=lib/faults.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.sh"

need_strace_injection error=EIO
[ -c /dev/null ] || skip "/dev/null is not a character device here"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
make_records "$scratch"
work=$scratch/dir
runs=0

# The writes of a normal run, in order, and the place each is reported at: the
# edit flow's call that wrote it (the prompt and the answer both belong to the
# line input). Those up to the answer come before the record is written.
readonly -a writes=($'\r\n' $'Mervantic v1.00\r\n' $'\r\n' 'Old system total:' $' 1234 \r\n'
  'New system total: ' '1500' $'\r\n' 'New total confirmed at:' $' 1500 \r\n')
readonly -a places=(0010 001A 0092 009B 00A7 00B4 00B4 0106 010F 011D)
readonly last_before_the_record=7

# written TRACE: the bytes of every write to descriptor 1 that succeeded, from a
# record made with -xx (each byte as \xHH), one write a line.
written_lines() {
  sed -n 's/^[0-9]* *write(1, "\(\(\\x[0-9a-f][0-9a-f]\)*\)", [0-9]*) *= [1-9][0-9]*$/\1/p' "$1"
}

# run_with N FAULT OUTPUT: the run with its Nth write call failing as FAULT says (error=E),
# standard output OUTPUT; sets status, leaves the record of the writes in
# $scratch/trace.
run_with() {
  local nth=$1 fault=$2 output=$3
  rm -rf "$work"
  mkdir "$work"
  cp "$scratch/original" "$work/SYSTEM.DAT"
  within "write $nth failing with $fault" "$work" strace -f -o "$scratch/trace" -xx -s 4096 \
    -e trace=write -e inject="write:$fault:when=$nth" "$binary" <"$scratch/answer" >"$output" \
    2>/dev/null
  runs=$((runs + 1))
}

# The normal run first: its writes to standard output must be those the table
# names. strace counts every write, a sanitizer's own included: the when= of each
# write to standard output is its place among them all.
run_with 9999 error=EIO /dev/null
mapfile -t seen < <(written_lines "$scratch/trace")
mapfile -t ordinals < <(awk '/^[0-9]* *write\(/ { n++; if ($0 ~ /write\(1, /) print n }' "$scratch/trace")
[ "$status" = 0 ] || fail "an unfailed run ended with status $status"
[ "${#seen[@]}" = "${#writes[@]}" ] ||
  fail "an unfailed run made ${#seen[@]} writes, not ${#writes[@]}; the table needs updating"
for ((i = 0; i < ${#writes[@]}; i++)); do
  cmp -s <(printf '%b' "${seen[i]:-}") <(printf '%s' "${writes[i]}") ||
    fail "write $((i + 1)) of an unfailed run is not '${writes[i]}'"
done

for ((nth = 1; nth <= ${#writes[@]}; nth++)); do
  expected_file=original
  ((nth > last_before_the_record)) && expected_file=answered
  for errno in EIO ENXIO ENODEV ENOSPC EPIPE; do
    name="write $nth failing with $errno on a device"
    run_with "${ordinals[nth - 1]:-0}" "error=$errno" /dev/null
    # What reached the device: every write but the failed one.
    out=$scratch/out
    : >"$out"
    while read -r line; do printf '%b' "$line" >>"$out"; done < <(written_lines "$scratch/trace")
    case $errno in
      EIO | ENXIO | ENODEV)
        [ "$status" = 57 ] || fail "$name: status $status, not 57"
        expected=$scratch/expected
        : >"$expected"
        for ((i = 0; i < nth - 1; i++)); do printf '%s' "${writes[i]}" >>"$expected"; done
        printf '\r\nDevice I/O error%s%s\r\n' "$report_marker" "${places[nth - 1]}" >>"$expected"
        cmp -s "$expected" "$out" ||
          fail "$name: wrote $(od -c "$out" | tail -n 4 | head -n 3 | tr -s ' ' | tr '\n' ' ')"
        cmp -s "$scratch/$expected_file" "$work/SYSTEM.DAT" ||
          fail "$name: SYSTEM.DAT is not the $expected_file record" ;;
      *)
        [ "$status" = 0 ] || fail "$name: status $status, not 0"
        has_report "$out" && fail "$name: a report was written"
        cmp -s "$scratch/answered" "$work/SYSTEM.DAT" || fail "$name: the answer is not in the file" ;;
    esac
  done
  # A regular file reports no critical error of a device: the failure is ignored.
  name="write $nth failing with EIO on a regular file"
  run_with "${ordinals[nth - 1]:-0}" error=EIO "$scratch/file.out"
  [ "$status" = 0 ] || fail "$name: status $status, not 0"
  cmp -s "$scratch/answered" "$work/SYSTEM.DAT" || fail "$name: the answer is not in the file"
done

echo "device output: $runs runs, $failures failed"
[ "$failures" = 0 ]
