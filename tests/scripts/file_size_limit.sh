#!/usr/bin/env bash
# The record's write under a file-size limit (RLIMIT_FSIZE) of every size from 0 to
# 7 bytes, and around the record's end (407, 408): a limit below the record's end
# would cut the write short, so the write is refused before it is made, as error 61
# with the file untouched: no byte of it is written at all, so that not even a kill
# between a short write and the putting back of the old bytes can leave a torn
# record. Each run is killed (SIGKILL, by strace) as it enters a second write, the
# putting back, should there be one. A limit at the record's end lets it through.
set -uo pipefail
# shellcheck source=lib/faults.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.sh"

command -v prlimit >/dev/null || skip "prlimit is missing"
need_strace_injection signal=KILL

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
make_records "$scratch"
work=$scratch/dir
runs=0

for size in 0 1 2 3 4 5 6 7 407 408; do
  name="a file-size limit of $size bytes"
  rm -rf "$work"
  mkdir "$work"
  cp "$scratch/original" "$work/SYSTEM.DAT"
  # prlimit runs under strace, so that strace's own record is not held to the limit;
  # the transcript goes through a pipe, which no file-size limit holds.
  within "$name" "$work" strace -f -o "$scratch/trace" -e trace=pwrite64 \
    -e inject=pwrite64:signal=KILL:when=2 prlimit --fsize="$size" -- "$binary" \
    <"$scratch/answer" 2>/dev/null > >(cat >"$scratch/out")
  wait $!  # the pipe's reader
  runs=$((runs + 1))
  writes=$(grep -c 'pwrite64(' "$scratch/trace")
  if ((size >= 408)); then
    [ "$status" = 0 ] || fail "$name: status $status, not 0"
    cmp -s "$scratch/answered" "$work/SYSTEM.DAT" || fail "$name: the answer is not in the file"
    [ "$writes" = 1 ] || fail "$name: $writes writes of the file, not 1"
    continue
  fi
  [ "$status" = 61 ] || fail "$name: status $status, not 61"
  grep -a -q "^Disk full$report_marker" "$scratch/out" || fail "$name: no report of error 61"
  cmp -s "$scratch/original" "$work/SYSTEM.DAT" ||
    fail "$name: SYSTEM.DAT changed: $(cmp -l "$scratch/original" "$work/SYSTEM.DAT" 2>&1 | head -4 | tr '\n' ' ')"
  [ "$writes" = 0 ] || fail "$name: the file was written to ($writes writes)"
done

echo "file-size limit: $runs runs, $failures failed"
[ "$failures" = 0 ]
