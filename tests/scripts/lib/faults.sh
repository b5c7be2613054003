# Shared by the fault scripts (strace_sweep.sh, real_faults.sh, signals.sh,
# stack_limit.sh): the data file before and after a run, and the checks every faulty
# run must pass; each run's deadline (lib/deadline.sh). Source it; it expects
# MERVANTIC_BINARY and MERVANTIC_SOURCE_DIR.

# shellcheck source=deadline.sh
source "$(dirname "${BASH_SOURCE[0]}")/deadline.sh"

# shellcheck disable=SC2034  # the variables are for the scripts that source this
binary=${MERVANTIC_BINARY:?MERVANTIC_BINARY names the built program}
source_dir=${MERVANTIC_SOURCE_DIR:?MERVANTIC_SOURCE_DIR names the source tree}

readonly report_marker=' in module MERVAN   at address 1F6B:'
readonly confirmation=$'New total confirmed at: 1500 \r\n'
readonly refusal=$'SYSTEM.DAT not found or incorrect size. . .\r\n'
failures=0

skip() {
  echo "skipped: $*"
  exit 77
}

# need_strace_injection WHAT: skips the script unless strace can trace here and
# inject WHAT into a call (error=EIO, signal=KILL, ...).
need_strace_injection() {
  command -v strace >/dev/null || skip "strace is not installed"
  strace -f -o /dev/null true 2>/dev/null || skip "ptrace is not permitted here"
  strace -f -o /dev/null -e inject="getpid:$1:when=1" true 2>/dev/null ||
    skip "this strace cannot inject $1"
}

# True when the built program is linked statically: then every system call a
# run makes is the program's own, none the dynamic loader's.
program_is_static() {
  ! readelf -d "${MERVANTIC_BINARY:?}" 2>/dev/null | grep -q NEEDED
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# make_records DIR: DIR/original (the sample record, 1234 at offset 3) and
# DIR/answered (the same with 1500, DC 05 00 00, at offset 3), and DIR/answer.
make_records() {
  local dir=$1
  cp "$source_dir/sample/system.dat" "$dir/original"
  chmod 0644 "$dir/original"
  cp "$dir/original" "$dir/answered"
  printf '\xdc\x05\x00\x00' | dd of="$dir/answered" bs=1 seek=3 conv=notrunc status=none
  printf '1500\r' >"$dir/answer"
}

# data_file_ok ORIGINAL ANSWERED ACTUAL: the file has the original's length
# and differs from it only in bytes 3-6, and there only by the answer's bytes.
data_file_ok() {
  local original=$1 answered=$2 actual=$3
  if [ ! -f "$actual" ] || [ -L "$actual" ]; then
    echo "no regular data file"
    return 1
  fi
  if [ "$(stat -c %s "$actual")" != "$(stat -c %s "$original")" ]; then
    echo "length $(stat -c %s "$actual"), was $(stat -c %s "$original")"
    return 1
  fi
  local offset old new expected
  # cmp -l: 1-based offset, old and new byte in octal.
  while read -r offset old new; do
    expected=$(cmp -l "$original" "$answered" | awk -v at="$offset" '$1 == at { print $3 }')
    if [ "$offset" -lt 4 ] || [ "$offset" -gt 7 ] || [ "$new" != "$expected" ]; then
      echo "byte $((offset - 1)) changed from octal $old to $new"
      return 1
    fi
  done < <(cmp -l "$original" "$actual" 2>/dev/null)
  return 0
}

# bytes_changed_wrongly ORIGINAL ANSWERED ACTUAL: how many bytes differ other
# than bytes 3-6 by the answer, the difference in length included.
bytes_changed_wrongly() {
  local original=$1 answered=$2 actual=$3
  if [ ! -f "$actual" ]; then
    stat -c %s "$original"
    return
  fi
  local a b
  a=$(stat -c %s "$original")
  b=$(stat -c %s "$actual")
  local length_change=$((a > b ? a - b : b - a))
  local wrong
  wrong=$(cmp -l "$original" "$actual" 2>/dev/null | awk -v answer="$(cmp -l "$original" "$answered" | awk '{ printf "%s:%s,", $1, $3 }')" '
    BEGIN { n = split(answer, pairs, ","); for (i = 1; i <= n; i++) allowed[pairs[i]] = 1 }
    { if (!((($1 ":" $3) in allowed))) wrong++ }
    END { print wrong + 0 }')
  echo $((wrong + length_change))
}

# report_location OUTPUT: the offset of the last report line in OUTPUT, or "".
report_location() {
  grep -a -o "${report_marker}[0-9A-F]*" "$1" | tail -n 1 | sed 's/.*1F6B://'
}

# report_number OUTPUT: the error number of the last report line in OUTPUT
# (its text looked up), or "" when its text is not one the file layer gives.
report_number() {
  local text
  text=$(grep -a "$report_marker" "$1" | tail -n 1 | sed "s/$report_marker.*//" | tr -d '\r')
  case $text in
    "Bad file name or number") echo 52 ;;
    "File not found") echo 53 ;;
    "Device I/O error") echo 57 ;;
    "Disk full") echo 61 ;;
    "Input past end of file") echo 62 ;;
    "Bad record number") echo 63 ;;
    "Bad file name") echo 64 ;;
    "Too many files") echo 67 ;;
    "Device unavailable") echo 68 ;;
    "Permission denied") echo 70 ;;
    "Path/File access error") echo 75 ;;
    "Path not found") echo 76 ;;
    *) echo "" ;;
  esac
}

# has_report OUTPUT: OUTPUT ends with exactly one report line.
has_report() {
  local count
  count=$(grep -a -c "$report_marker" "$1")
  [ "$count" = 1 ] && tail -c 2 "$1" | cmp -s - <(printf '\r\n') &&
    tail -n 1 "$1" | grep -a -q "${report_marker}[0-9A-F]\{4\}"$'\r'"\$"
}

# ends_with OUTPUT TEXT: the last bytes of OUTPUT are TEXT.
ends_with() {
  tail -c "$(printf '%s' "$2" | wc -c)" "$1" | cmp -s - <(printf '%s' "$2")
}
