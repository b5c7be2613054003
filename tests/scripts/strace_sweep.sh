#!/usr/bin/env bash
# Fail the Nth system call: for each call the built program makes on its data
# file, on its directory and on its standard handles, runs it again with that
# one call failing (strace fault injection) or, for the record's write, coming
# back short. Every run must end with a report line and its error's number as
# the exit status, or with the normal end (status 0; the refusal of a missing
# file, status 1) when the failure did not matter; the data file keeps its length
# and changes at most in bytes 3-6, and only to the answer; no other file appears.
set -uo pipefail
# shellcheck source=lib/faults.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.sh"

# The sweep counts through every call of a kind; in a dynamically linked build
# the loader's own openat, pread64 and close calls come first and would be hit.
program_is_static || skip "the program is linked dynamically; the static build runs the sweep"
need_strace_injection error=EIO

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
make_records "$scratch"
work=$scratch/dir
readonly syscalls=openat,newfstatat,lseek,pread64,pwrite64,fdatasync,close,getdents64,write,read

runs=0
wrong_bytes=0

# prepare SETUP: the directory as a run finds it.
prepare() {
  rm -rf "$work"
  mkdir "$work"
  case $1 in
    record) cp "$scratch/original" "$work/SYSTEM.DAT" ;;
    lower) cp "$scratch/original" "$work/system.dat" ;;
    missing) ;;
    # Not a regular file: its length comes from the seeks (0 here, so refused).
    device) ln -s /dev/zero "$work/SYSTEM.DAT" ;;
  esac
}

# count_calls SETUP: "name count" for each swept call of an unfailed run, in
# $scratch/counts (a file, not a pipe: the run's deadline can end this script).
count_calls() {
  prepare "$1"
  within "$1: the run that counts the calls" "$work" strace -f -o "$scratch/trace" \
    -e trace="$syscalls" "$binary" <"$scratch/answer" >"$scratch/baseline.out" 2>/dev/null
  awk -v names="${syscalls//,/ }" '
    BEGIN { n = split(names, list, " "); for (i = 1; i <= n; i++) count[list[i]] = 0 }
    { sub(/^[0-9]+ +/, ""); name = $0; sub(/\(.*/, "", name); if (name in count) count[name]++ }
    END { for (i = 1; i <= n; i++) print list[i], count[list[i]] }' "$scratch/trace" >"$scratch/counts"
}
# calls_of SYSCALL: its count in $scratch/counts.
calls_of() { awk -v name="$1" '$1 == name { print $2 }' "$scratch/counts"; }

# injected SETUP SYSCALL N FAULT EXPECT: one run with the Nth SYSCALL failing as
# FAULT says (error=E or retval=K). EXPECT: "complete" (the failure must not
# matter), "ignored" (a failed write to standard output: the run goes on and
# completes without a report), "report" (a report line must end it), or "any".
injected() {
  local setup=$1 syscall=$2 nth=$3 fault=$4 expect=$5
  local name="$setup: $syscall #$nth $fault"
  local out=$scratch/out status
  prepare "$setup"
  within "$name" "$work" strace -f -o /dev/null -e trace="$syscall" \
    -e inject="$syscall:$fault:when=$nth" "$binary" <"$scratch/answer" >"$out" 2>/dev/null
  runs=$((runs + 1))

  local data=SYSTEM.DAT
  [ "$setup" = lower ] && data=system.dat
  local entries
  entries=$(ls -A "$work" | tr '\n' ' ')

  local ended=other
  if has_report "$out"; then
    ended=report
  elif { [ "$setup" = missing ] || [ "$setup" = device ]; } && ends_with "$out" "$refusal"; then
    ended=refusal
  elif ends_with "$out" "$confirmation" || { [ "$expect" = ignored ] && grep -a -q 'New total confirmed at:' "$out"; }; then
    ended=complete
  elif [ "$expect" = ignored ] && ! grep -a -q "$report_marker" "$out"; then
    ended=complete  # the failed write may have been the confirmation itself
  fi
  local want_status=0
  case $ended in
    report) want_status=$(report_number "$out") ;;
    refusal) want_status=1 ;;
  esac
  [ "$status" = "$want_status" ] || fail "$name: exit status $status, not ${want_status:-a report number}"
  case $expect in
    complete | ignored) [ "$ended" = complete ] || [ "$ended" = refusal ] ||
                          fail "$name: ended '$ended', not normally: $(tail -c 120 "$out" | od -c | head -3)" ;;
    report) [ "$ended" = report ] || fail "$name: no report line at the end: $(tail -c 120 "$out" | od -c | head -3)" ;;
    any) [ "$ended" != other ] || fail "$name: neither a report nor a normal end: $(tail -c 120 "$out" | od -c | head -3)" ;;
  esac

  if [ "$setup" = device ]; then
    [ "$entries" = "SYSTEM.DAT " ] && [ -L "$work/SYSTEM.DAT" ] ||
      fail "$name: the directory holds '$entries', not only the link SYSTEM.DAT"
    return
  fi
  if [ "$setup" = missing ]; then
    # Nothing existed: an empty SYSTEM.DAT at most.
    case $entries in
      "") ;;
      "SYSTEM.DAT ") [ -f "$work/SYSTEM.DAT" ] && [ ! -s "$work/SYSTEM.DAT" ] ||
                       fail "$name: SYSTEM.DAT is not an empty file" ;;
      *) fail "$name: the directory holds '$entries'" ;;
    esac
    return
  fi
  [ "$entries" = "$data " ] || fail "$name: the directory holds '$entries', not only $data"
  local why
  why=$(data_file_ok "$scratch/original" "$scratch/answered" "$work/$data") ||
    fail "$name: data file: $why"
  wrong_bytes=$((wrong_bytes + $(bytes_changed_wrongly "$scratch/original" "$scratch/answered" "$work/$data")))
  # Before the write, or a short write: the file exactly as it was.
  local location
  location=$(report_location "$out")
  if [ "$ended" = report ]; then
    case $location in
      0046 | 0052 | 0089 | 00B4)
        cmp -s "$scratch/original" "$work/$data" || fail "$name: changed by a run that failed at $location" ;;
    esac
    if grep -a -q "^Disk full$report_marker" "$out"; then
      cmp -s "$scratch/original" "$work/$data" || fail "$name: a short write left the file changed"
    fi
  elif [ "$ended" = complete ]; then
    cmp -s "$scratch/answered" "$work/$data" || fail "$name: completed without the answer in the file"
  fi
}

# The errnos tried at each call; EINTR is retried where the call may be cut short.
declare -A errnos=(
  [openat]="ENOENT ENOTDIR EACCES EISDIR EROFS ETXTBSY EMFILE ENFILE ENOSPC EDQUOT EIO ENXIO ELOOP EXDEV EINTR"
  [newfstatat]="EIO EINVAL EROFS ENXIO"
  [lseek]="EIO EINVAL EROFS ENXIO"
  [pread64]="EIO EACCES EROFS EXDEV EINTR"
  [pwrite64]="ENOSPC EDQUOT EFBIG EIO EROFS EACCES EXDEV EINTR"
  [fdatasync]="ENOSPC EDQUOT EFBIG EIO EROFS EXDEV EINTR"
  [close]="EIO EROFS EXDEV EINTR"
  [getdents64]="EIO EACCES EINTR"
  [write]="EIO EPIPE ENOSPC EAGAIN"
  [read]="EIO EAGAIN EINTR"
)

expect_for() {
  local syscall=$1 errno=$2
  case $syscall:$errno in
    write:*) echo ignored ;;
    getdents64:*) echo complete ;;  # the exact spelling is on disk
    read:EINTR | openat:EINTR | pread64:EINTR | pwrite64:EINTR | fdatasync:EINTR | close:EINTR) echo complete ;;
    read:*) echo report ;;
    *) echo any ;;
  esac
}

sweep() {
  local setup=$1 syscall count nth errno
  count_calls "$setup"
  while read -r syscall count; do
    for ((nth = 1; nth <= count; nth++)); do
      for errno in ${errnos[$syscall]}; do
        injected "$setup" "$syscall" "$nth" "error=$errno" "$(expect_for "$syscall" "$errno")"
      done
    done
  done <"$scratch/counts"
}

sweep record
# The write of the record (408 bytes) coming back short. The program's handling
# (FileAccess::failShortWrite) depends on the count only through whether anything was
# written (written > 0: the old bytes go back) and the length of the put-back, so
# these counts take every path and every edge: nothing written (0); cut before the
# total (1-3), inside it (4-6), at its end and just past it (7, 8); the middle (203);
# the longest short writes (406, 407). Each run must leave the file byte for byte as
# it was, so the put-back of every one of these lengths is checked whole.
count_calls record
writes=$(calls_of pwrite64)
[ "$writes" = 1 ] || fail "the run made $writes record writes, not 1"
for count in 0 1 2 3 4 5 6 7 8 203 406 407; do
  injected record pwrite64 1 "retval=$count" report
done
# A data file that is not a regular one has its length from the three seeks
# (a regular file's comes from its status, swept above): each seek failing ends
# the run with its report.
if [ -c /dev/zero ]; then
  count_calls device
  lseeks=$(calls_of lseek)
  [ "$lseeks" = 3 ] || fail "the length of a device took $lseeks seeks, not 3"
  for ((nth = 1; nth <= 3; nth++)); do
    for errno in ${errnos[lseek]}; do
      injected device lseek "$nth" "error=$errno" report
    done
  done
fi
# The missing file: the create, the close of the new handle and the second open.
count_calls missing
while read -r syscall count; do
  case $syscall in
    openat | close)
      for ((nth = 1; nth <= count; nth++)); do
        for errno in ${errnos[$syscall]} EEXIST; do
          injected missing "$syscall" "$nth" "error=$errno" any
        done
      done ;;
  esac
done <"$scratch/counts"
# A data file spelled otherwise is found only through the listing: when the
# listing fails, no second, empty SYSTEM.DAT may be made beside it.
for errno in EIO EACCES; do
  injected lower getdents64 1 "error=$errno" any
  injected lower openat 1 "error=$errno" any
done

echo "strace sweep: $runs injected runs, $failures failed, $wrong_bytes data-file bytes changed where they must not be"
[ "$failures" = 0 ]
