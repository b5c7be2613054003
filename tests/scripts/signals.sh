#!/usr/bin/env bash
# Signals from outside at each stage a test can hold the program in with
# redirected handles: writing the banner into a full pipe, waiting at the
# prompt on a FIFO that stays silent, and writing the confirmation into a full
# pipe after the record is written. SIGTERM, SIGHUP and every other signal
# whose default action ends the process end it by that signal, the data file
# as it was (or holding the answer once it is written); SIGINT, SIGQUIT,
# SIGPIPE and SIGXFSZ change nothing and the run completes. A signal
# ignored by the launching shell stays ignored. Output to a closed pipe is a
# failed write, and the edit goes on.
set -uo pipefail
# shellcheck source=lib/faults.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.sh"

command -v mkfifo >/dev/null || skip "mkfifo is missing"
env --default-signal=INT true 2>/dev/null || skip "env cannot reset signal dispositions"
[ -r /proc/self/wchan ] || skip "/proc/PID/wchan is not readable here"

# A sanitizer's run-time catches the fault signals itself and aborts; what is
# tested here is what the program does with them, as a build without one has it.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:handle_sigbus=0:handle_sigfpe=0

scratch=$(mktemp -d)
# running PID: PID is a job of this shell that it has not yet reaped. Only such a
# process is signalled: the number of one already waited for may belong to any
# other process by now.
running() {
  local job
  for job in $(jobs -rp); do [ "$job" = "$1" ] && return 0; done
  return 1
} 2>/dev/null  # no word from the shell about how a job ended
cleanup() {
  local pid
  for pid in $(jobs -rp); do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT
make_records "$scratch"
work=$scratch/dir
tried=0
# Background jobs of a script start with SIGINT and SIGQUIT ignored; the
# program must meet every signal at its default unless a case says otherwise.
# shellcheck disable=SC2054  # one argument of env, commas and all
defaults=(env --default-signal=INT,QUIT,TERM,HUP,PIPE)

prepare() {
  rm -rf "$work"
  mkdir "$work"
  cp "$scratch/original" "$work/SYSTEM.DAT"
}

# The runs in the background wait with the deadline of every run (lib/deadline.sh).
deadline=$run_deadline

# seen PID: what the process was doing, for a failure's message.
seen() {
  local state
  state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) || state="gone"
  printf 'state %s, in %s, signals pending %s/%s, blocked %s; load %s' "$state" \
    "$(cat "/proc/$1/wchan" 2>/dev/null)" \
    "$(sed -n 's/^ShdPnd:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)" \
    "$(sed -n 's/^SigPnd:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)" \
    "$(sed -n 's/^SigBlk:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
}

# wait_until COMMAND...: until COMMAND succeeds; fails after the deadline.
wait_until() {
  local end=$((SECONDS + deadline))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.01
  done
} 2>/dev/null  # no word from the shell about how a job ended

# sleeping_in PID PATTERN: the process sleeps in a kernel function matching PATTERN
# (pipe_read, pipe_write).
sleeping_in() { grep -q "$2" "/proc/$1/wchan" 2>/dev/null; }

# wait_in PID PATTERN: until the process sleeps in PATTERN; fails after the deadline.
wait_in() { wait_until sleeping_in "$1" "$2"; }

# settled PID SIGNAL PATTERN: the signal sent to the job PID has done what it can: the
# job has ended, or the signal is no longer pending (or waits, blocked) and the
# process sleeps in PATTERN again.
settled() {
  local pid=$1 bit=$(($(signal_number "$2") - 1)) pattern=$3 pending blocked
  running "$pid" || return 0
  sleeping_in "$pid" "$pattern" || return 1
  pending=$(awk '/^(ShdPnd|SigPnd):/ { printf "%s ", $2 }' "/proc/$pid/status" 2>/dev/null) ||
    return 0
  blocked=$(sed -n 's/^SigBlk:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null)
  local mask
  for mask in $pending; do
    (((0x$mask >> bit) & 1)) && ! (((0x${blocked:-0} >> bit) & 1)) && return 1
  done
  return 0
}

# send SIGNAL PID NAME: sends SIGNAL to the job PID if it is still running, then
# waits until the signal has done what it can (see settled) in state PATTERN.
send() {
  local signal=$1 pid=$2 name=$3 pattern=$4
  tried=$((tried + 1))
  if ! running "$pid"; then
    fail "$name: the program had ended before SIG$signal was sent"
    return
  fi
  kill "-$signal" "$pid"
  wait_until settled "$pid" "$signal" "$pattern" ||
    fail "$name: SIG$signal neither ended the program nor was taken within ${deadline} s ($(seen "$pid"))"
}

# finish PID: sets status to its wait status as the shell gives it (128 + N
# for signal N). A program that does not end within the deadline is ended (it is
# still this shell's job) and named.
finish() {
  if ! wait_until ended "$1"; then
    fail "the program did not end within ${deadline} s ($(seen "$1"))"
    running "$1" && kill -KILL "$1"
  fi
  { wait "$1"; } 2>/dev/null  # no word from the shell about how it ended
  status=$?
}
ended() { ! running "$1"; }

signal_number() { kill -l "$1"; }

# expect_ending NAME SIGNAL STATUS: a status that says the signal ended the process.
expect_ending() {
  local name=$1 signal=$2 status=$3
  [ "$status" = $((128 + $(signal_number "$signal"))) ] ||
    fail "$name: wait status $status, not ended by SIG$signal"
}

expect_same() {
  local name=$1 want=$2
  cmp -s "$scratch/$want" "$work/SYSTEM.DAT" ||
    fail "$name: SYSTEM.DAT is not the $want record: $(cmp -l "$scratch/$want" "$work/SYSTEM.DAT" 2>&1 | head -3 | tr '\n' ' ')"
  [ "$(ls -A "$work")" = SYSTEM.DAT ] || fail "$name: the directory holds $(ls -A "$work" | tr '\n' ' ')"
}

# --- At the prompt: standard input a FIFO that the test holds open ---------
# at_prompt SIGNAL [LAUNCHER...]: sends SIGNAL while the program waits for its
# answer, then the answer if the program is still there; sets status. The
# launcher sets the signal dispositions the program starts with.
at_prompt() {
  local signal=$1
  shift
  [ $# -gt 0 ] || set -- "${defaults[@]}"
  local name="SIG$signal at the prompt"
  prepare
  rm -f "$scratch/in" "$scratch/out"
  mkfifo "$scratch/in"
  exec 7<>"$scratch/in"  # a writer that never writes, until the answer
  (cd "$work" && exec "$@" "$binary" <"$scratch/in" >"$scratch/out" 2>/dev/null 7>&-) &
  local pid=$!
  if ! wait_in "$pid" pipe_read || ! grep -a -q 'New system total: ' "$scratch/out"; then
    fail "$name: the program never waited at the prompt ($(seen "$pid"))"
  fi
  send "$signal" "$pid" "$name" pipe_read
  # Still there: the answer goes on (a writer with no reader left loses nothing: the
  # FIFO is open for reading here too).
  printf '1500\r' >&7
  exec 7>&-
  finish "$pid"
}

# Every signal whose default ends the process ends the run by that signal,
# the faults' signals included (sent from outside here).
for signal in TERM HUP USR1 USR2 ALRM VTALRM PROF XCPU IO PWR RTMIN+3 RTMAX \
    SEGV BUS FPE ILL ABRT TRAP SYS; do
  at_prompt "$signal"
  expect_ending "SIG$signal at the prompt" "$signal" "$status"
  expect_same "SIG$signal at the prompt" original
  grep -a -q 'New total confirmed at:' "$scratch/out" && fail "SIG$signal at the prompt: the run went on"
done
for signal in INT QUIT PIPE XFSZ; do
  at_prompt "$signal"
  [ "$status" = 0 ] || fail "SIG$signal at the prompt: wait status $status, not 0"
  ends_with "$scratch/out" "$confirmation" || fail "SIG$signal at the prompt: the run did not complete"
  expect_same "SIG$signal at the prompt" answered
done
# Ignored by the launching shell (nohup, a background job): stays ignored.
for signal in TERM HUP USR1 ALRM; do
  at_prompt "$signal" env --default-signal=INT,QUIT,PIPE "--ignore-signal=$signal"
  [ "$status" = 0 ] || fail "SIG$signal ignored at start: wait status $status, not 0"
  ends_with "$scratch/out" "$confirmation" || fail "SIG$signal ignored at start: the run did not complete"
  expect_same "SIG$signal ignored at start" answered
done
# The same with the shell's own trap, as nohup-style scripts do it.
prepare
rm -f "$scratch/in"
mkfifo "$scratch/in"
exec 7<>"$scratch/in"
(trap '' TERM HUP && cd "$work" && exec env --default-signal=INT,QUIT,PIPE "$binary" \
    <"$scratch/in" >"$scratch/out" 2>/dev/null 7>&-) &
pid=$!
wait_in "$pid" pipe_read || fail "trap '' TERM HUP: the program never waited at the prompt ($(seen "$pid"))"
send TERM "$pid" "trap '' TERM HUP" pipe_read
send HUP "$pid" "trap '' TERM HUP" pipe_read
printf '1500\r' >&7
exec 7>&-
finish "$pid"
[ "$status" = 0 ] || fail "trap '' TERM HUP: wait status $status, not 0"
expect_same "trap '' TERM HUP" answered

# --- Writing into a full pipe: the banner, and the confirmation -------------
# in_full_pipe SIGNAL ROOM: standard output a pipe with ROOM bytes left, so
# the program blocks in the write that would pass them; sends SIGNAL, then
# drains the pipe. Sets status; what the program wrote is left in $scratch/out.
pipe_size=$((16 * $(getconf PAGESIZE)))
in_full_pipe() {
  local signal=$1 room=$2
  local filler=$((pipe_size - room))
  prepare
  rm -f "$scratch/pipe"
  mkfifo "$scratch/pipe"
  exec 8<>"$scratch/pipe"
  head -c "$filler" /dev/zero >&8
  (cd "$work" && exec "${defaults[@]}" "$binary" <"$scratch/answer" >&8 2>/dev/null 8>&-) &
  local pid=$!
  exec 6<"$scratch/pipe"  # the reader that drains; the program is its only writer
  exec 8>&-
  wait_in "$pid" pipe_write || echo "never blocked: $(seen "$pid")" >"$scratch/blocked"
  send "$signal" "$pid" "SIG$signal, standard output full" pipe_write
  timeout "$deadline" cat <&6 >"$scratch/raw" &
  local reader=$!
  exec 6<&-
  finish "$pid"
  wait "$reader"
  tail -c +$((filler + 1)) "$scratch/raw" >"$scratch/out"
}

# The bytes a normal run writes before the line end that ends the answer's row.
prepare
within "a normal run" "$work" "$binary" <"$scratch/answer" >"$scratch/baseline" 2>/dev/null
before_confirmation=$(grep -a -b -o 'New total confirmed at:' "$scratch/baseline" | cut -d: -f1)
[ -n "$before_confirmation" ] || { fail "a normal run did not confirm"; exit 1; }
before_confirmation=$((before_confirmation - 2))

for stage in banner confirmation; do
  room=0
  [ "$stage" = confirmation ] && room=$before_confirmation
  for signal in TERM HUP USR1 RTMIN+3 INT QUIT PIPE; do
    rm -f "$scratch/blocked"
    name="SIG$signal while writing the $stage"
    in_full_pipe "$signal" "$room"
    [ -e "$scratch/blocked" ] && fail "$name: the program never blocked in its write ($(cat "$scratch/blocked"))"
    case $signal in
      TERM | HUP | USR1 | RTMIN+3)
        expect_ending "$name" "$signal" "$status"
        # The banner comes before the file is read: the run ends there. The
        # confirmation is written while the ending signals wait: it comes
        # whole, then the signal ends the run.
        if [ "$stage" = banner ]; then
          expect_same "$name" original
          cmp -s "$scratch/out" <(head -c "$room" "$scratch/baseline") ||
            fail "$name: the output is not what came before the signal"
        else
          expect_same "$name" answered
          cmp -s "$scratch/out" "$scratch/baseline" ||
            fail "$name: the confirmation did not come before the signal ended the run"
        fi ;;
      *)
        [ "$status" = 0 ] || fail "$name: wait status $status, not 0"
        cmp -s "$scratch/out" "$scratch/baseline" || fail "$name: the output is not a normal run's"
        expect_same "$name" answered ;;
    esac
  done
done

# --- While the record is written ----------------------------------------------
# strace sends the signal as the program enters the record's write (its signal
# injection: the tracee is signalled at that system call's entry, as a signal from
# outside would find it); the ending signals wait until the record is written,
# flushed, read back and confirmed, then end the process: the file holds the whole
# answer and the transcript says so. No process is signalled from here, and no
# moment needs to be caught.
if command -v strace >/dev/null && strace -f -o /dev/null true 2>/dev/null &&
    strace -f -o /dev/null -e inject=getpid:signal=USR1:when=1 true 2>/dev/null; then
  for signal in TERM HUP USR1 RTMIN+3 INT QUIT PIPE; do
    name="SIG$signal while the record is written"
    prepare
    # strace ends as its tracee did; no word from the shell about how.
    within "$name" "$work" "${defaults[@]}" strace -f -o /dev/null -e trace=pwrite64 \
      -e inject=pwrite64:signal="$(signal_number "$signal")":when=1 "$binary" \
      <"$scratch/answer" >"$scratch/out" 2>/dev/null
    tried=$((tried + 1))
    case $signal in
      TERM | HUP | USR1 | RTMIN+3)
        expect_ending "$name" "$signal" "$status"
        cmp -s "$scratch/out" "$scratch/baseline" ||
          fail "$name: the confirmation did not come before the signal ended the run" ;;
      *)
        [ "$status" = 0 ] || fail "$name: wait status $status, not 0"
        cmp -s "$scratch/out" "$scratch/baseline" || fail "$name: the output is not a normal run's" ;;
    esac
    expect_same "$name" answered
  done
else
  echo "skipped: strace cannot signal the program at its write here (signals while the record is written)"
fi

# --- Output to a closed pipe -------------------------------------------------
# into_closed_pipe NAME [VARIABLE=VALUE...]: a run, with those variables, whose
# standard output is a pipe that no reader holds any more.
rm -f "$scratch/pipe"
mkfifo "$scratch/pipe"
into_closed_pipe() {
  local name=$1
  shift
  prepare
  exec 8<>"$scratch/pipe"
  exec 9>"$scratch/pipe"
  exec 8<&-
  within "$name" "$work" env "$@" "${defaults[@]}" "$binary" <"$scratch/answer" >&9 2>/dev/null 9>&-
  exec 9>&-
  tried=$((tried + 1))
  [ "$status" = 0 ] || fail "$name: status $status, not 0"
  expect_same "$name" answered
}
# No reader left at all: every write fails (EPIPE), which the console ignores.
into_closed_pipe "output to a closed pipe"
# NO87 is the first output of all: already a failed write, not the end.
into_closed_pipe "NO87 into a closed pipe" NO87=hello
# The usual form: the reader goes away while the program writes.
prepare
within "mervantic | true" "$work" "${defaults[@]}" "$binary" <"$scratch/answer" 2>/dev/null > >(true)
wait $!
tried=$((tried + 1))
[ "$status" = 0 ] || fail "mervantic | true: status $status, not 0"
expect_same "mervantic | true" answered

echo "signals: $tried sent, $failures failed"
[ "$failures" = 0 ]
