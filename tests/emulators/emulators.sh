#!/usr/bin/env bash
# The built program in real terminal emulators, as users have them: xterm,
# rxvt-unicode, st, a VTE-based one (sakura), konsole, kitty and alacritty,
# each on a private X display (Xvfb), typed at with xdotool. Every case of the table below is one run of the
# program in a fresh window of each emulator; the run is checked for the value
# it stored, its exit status, the terminal settings it left (stty -g, the same
# as before) and that nothing it was sent is left unread on the terminal.
#
# The emulators run in parallel, one X display each; the cases of one emulator
# run one after the other (the keyboard of a display has one focus).
#
# Every wait is for a condition (a file, the program's state in /proc), with a
# deadline generous enough for a loaded machine; a case that gives up says what it
# saw. Only this script's own jobs that it has not yet reaped are signalled: each
# emulator's part owns its X server and its windows, and stops what is left of
# them when it ends.
#
# Environment: MERVANTIC_BINARY, the program; MERVANTIC_SOURCE_DIR, the source
# tree (for sample/system.dat); MERVANTIC_EMULATORS, the emulators to use
# (default: all seven); MERVANTIC_TEST_PATIENCE, a factor on the deadlines
# (default 1). An emulator that is not installed, or whose window does not come
# up, is skipped with the reason.
# Exit status: 0 passed, 1 failed, 77 skipped (the reason is printed).
set -uo pipefail

skip() { echo "SKIP: $*"; exit 77; }

src=${MERVANTIC_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
binary=${MERVANTIC_BINARY:-}
if [ -z "$binary" ] || [ ! -x "$binary" ]; then skip "MERVANTIC_BINARY is not an executable program"; fi
command -v Xvfb >/dev/null || skip "Xvfb is not installed (package xvfb)"
command -v xdotool >/dev/null || skip "xdotool is not installed"
[ -r /proc/self/syscall ] || skip "/proc/PID/syscall is not readable here"

# --- the cases ----------------------------------------------------------------
# name | window columns | steps | stored total | exit status
# Steps: t:TEXT types TEXT (_ is a blank), k:KEY presses an X key (xdotool
# names), p:MS pauses (after Escape: a lone Esc is told by a pause), w:keywait
# waits for the key wait of the break report, r:COLUMNS resizes the window to
# about COLUMNS columns (and waits for the program to read again). Anywhere in
# the steps: o:redirected sends standard output to a file (the echo then goes
# to the terminal alone), c:ROWS checks that the terminal's cursor ends at
# column 1, ROWS rows below where the run began (the program ended the echo's
# row). The total may name an emulator whose keys differ: "st=234" holds for
# st, the plain figure for the others (alacritty is given no modifier that
# xdotool holds down under Xvfb: its Ctrl and Alt keys arrive as the plain
# keys). Every case starts on the sample record
# (total 1234) and in overwrite mode. The keypad's Enter is a line feed in
# alacritty, as Ctrl+J is in all of them: from a terminal it ends the answer.
cases=$(cat <<'EOF'
dialogue   | 80 | t:1500 k:Return                                                  | 1500       | 0
editing    | 80 | t:123456 k:Home k:Delete k:Right k:Insert t:9 k:Left t:7 k:End k:BackSpace k:Return | 27345 | 0
esc-tab    | 80 | t:999 k:Escape p:300 t:123456789 k:Home k:Tab k:Return           | 9          | 0
words      | 80 | t:12_34_56 k:ctrl+Left k:Delete k:Home k:ctrl+Right k:Delete k:Return | 1246 alacritty=1345 | 0
alt-keys   | 80 | t:12 k:alt+F3 t:3 k:alt+Left t:4 k:Home k:alt+Delete k:Return    | 1234 st=234 alacritty=24 | 0
keypad     | 80 | t:123456 k:KP_Home k:KP_Delete k:KP_Right k:KP_Insert t:9 k:KP_Left t:7 k:KP_End k:BackSpace k:KP_Enter | 27345 | 0
break      | 80 | t:99 k:ctrl+c w:keywait k:F3                                     | 1234       | 130
narrow     | 40 | t:00000000000000000000000000000000000000001234 k:Home k:Delete k:Delete k:End k:BackSpace k:Left k:Left t:9 k:Return | 193 | 0
lf-enter   | 80 | t:1500 k:ctrl+j                                                  | 1500       | 0
redirected | 40 | o:redirected t:00000000000000000000000000000000000000001234 k:Home k:Delete k:End k:BackSpace k:Left t:9 k:Return c:2 | 129 | 0
resize     | 80 | t:00000000000000000000000000000000000000000000000000000000000000000000042 k:Left r:40 r:100 k:End k:BackSpace t:7 k:Return | 47 | 0
EOF
)

# --- the emulators --------------------------------------------------------------
all_emulators=(xterm urxvt st sakura konsole kitty alacritty)
read -r -a emulators <<<"${MERVANTIC_EMULATORS:-${all_emulators[*]}}"

emulator_command() {  # NAME COLUMNS SCRIPT -> the words that open a window running SCRIPT
  local name=$1 columns=$2 script=$3
  case $name in
    xterm) echo xterm -geometry "${columns}x24+0+0" -e sh "$script" ;;
    urxvt) echo urxvt -geometry "${columns}x24+0+0" -e sh "$script" ;;
    st) echo st -g "${columns}x24+0+0" -e sh "$script" ;;
    sakura) echo sakura -c "$columns" -r 24 -e "sh $script" ;;
    # Its own process (no server of windows), Qt drawing on X; a configuration
    # of its own for each window, since konsole keeps the last window's size
    # there and would open the next one at that size.
    konsole)
      echo env XDG_CONFIG_HOME="${script%/*}/konsole-config" QT_QPA_PLATFORM=xcb \
        konsole --nofork --hide-menubar --hide-tabbar \
        -p TerminalColumns="$columns" -p TerminalRows=24 -e sh "$script"
      ;;
    # Both draw with OpenGL: under Xvfb, Mesa's software renderer.
    kitty)
      echo env LIBGL_ALWAYS_SOFTWARE=1 kitty -o initial_window_width="${columns}c" \
        -o initial_window_height=24c -o remember_window_size=no -e sh "$script"
      ;;
    alacritty)
      echo env LIBGL_ALWAYS_SOFTWARE=1 alacritty -o window.dimensions.columns="$columns" \
        -o window.dimensions.lines=24 -e sh "$script"
      ;;
  esac
}

patience=${MERVANTIC_TEST_PATIENCE:-1}
work=$(mktemp -d "${TMPDIR:-/tmp}/mervantic-emulators.XXXXXX")
# running PID: PID is a job of this shell that the shell has not yet reaped, so
# that the number is still that process's.
running() {
  local job
  for job in $(jobs -rp); do [ "$job" = "$1" ] && return 0; done
  return 1
} 2>/dev/null
# stop PID: ends the job PID if it still runs, and reaps it.
stop() {
  running "$1" && kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
# stop_jobs: every job of this shell still running, ended and reaped.
stop_jobs() {
  local pid
  for pid in $(jobs -rp 2>/dev/null); do stop "$pid"; done
}
cleanup() {
  stop_jobs
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# start_display NAME: an Xvfb on a display number of its own; sets display.
start_display() {
  local name=$1 xvfb
  : >"$work/$name.display"
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/$name.display" \
    >"$work/$name.xvfb.log" 2>&1 &
  xvfb=$!
  local end=$((SECONDS + 60 * patience))
  while ((SECONDS < end)); do
    display=$(tr -d '\n' <"$work/$name.display")
    [ -n "$display" ] && return 0
    running "$xvfb" || break
    sleep 0.02
  done
  return 1
}

# reading PID: the process waits for a byte (read, poll, select, pselect6, ppoll).
reading() {
  local call
  call=$(cut -d' ' -f1 "/proc/$1/syscall" 2>/dev/null) || return 1
  case $call in 0 | 7 | 23 | 270 | 271) return 0 ;; esac
  return 1
}
# reading_still PID: reading, and still so a moment later (not the poll that
# discards typed keys on the way to the key wait).
reading_still() { reading "$1" && sleep 0.02 && reading "$1"; }
# written PID: the bytes the process has written so far.
written() { sed -n 's/^wchar: //p' "/proc/$1/io" 2>/dev/null; }
# wrote_since PID COUNT BYTES: it has written BYTES more than COUNT.
wrote_since() { local now; now=$(written "$1") && ((now >= $2 + $3)); }
wait_for() {  # SECONDS COMMAND...: until COMMAND succeeds; SECONDS scaled by the patience
  local end=$((SECONDS + $1 * patience))
  shift
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.02
  done
}
exists() { [ -s "$1" ]; }
pointer_at() { [[ "$(xdotool getmouselocation 2>/dev/null)" == "x:$1 y:$2 "* ]]; }
gone() { ! running "$1"; }
# seen PID DIR: what the program and the emulator were doing, for a failure.
seen() {
  local pid=$1 dir=$2 state
  state=$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null) || state=gone
  printf 'program %s, in %s, system call %s; load %s; emulator said: %s' "$state" \
    "$(cat "/proc/$pid/wchan" 2>/dev/null)" "$(cut -d' ' -f1 "/proc/$pid/syscall" 2>/dev/null)" \
    "$(cut -d' ' -f1-3 /proc/loadavg)" "$(tail -n 2 "$dir/emulator.log" | tr '\n' ' ')"
}

# The wrapper in the window: settings before, the program, its status, the
# settings after, and whatever is left to read (at most 0.3 s of waiting).
# A VTE-based terminal turns IUTF8 on for its UTF-8 locale at a moment of its
# own choosing; the wrapper sets it first, so that the settings hold still.
# Its arguments: the directory, the program, "redirected" for standard output
# to the file out, "cursor" for where the terminal's cursor stands before and
# after (the terminal's answer to CSI 6n, in cursor.before and cursor.after).
cat >"$work/wrapper.sh" <<'EOF'
cd "$1" || exit 1
stty iutf8
cursor_to() {
  saved=$(stty -g)
  stty -icanon -echo min 0 time 10
  printf '\033[6n'
  dd bs=32 count=1 of="$1" 2>/dev/null
  stty "$saved"
}
[ "$4" = cursor ] && cursor_to cursor.before
stty -g >stty.before
if [ "$3" = redirected ]; then
  sh -c 'echo $$ >pid; exec "$@"' sh "$2" >out
else
  sh -c 'echo $$ >pid; exec "$@"' sh "$2"
fi
status=$?
stty -g >stty.after
[ "$4" = cursor ] && cursor_to cursor.after
stty -icanon -echo min 0 time 3
dd bs=4096 count=1 of=leftover 2>/dev/null
stty "$(cat stty.before)"
echo "$status" >status.new && mv status.new status
EOF

# run_case EMULATOR NAME COLUMNS STEPS TOTAL STATUS: one run; prints one line
# "EMULATOR NAME ok" or "EMULATOR NAME FAIL: why".
run_case() {
  local emulator=$1 name=$2 columns=$3 steps=$4 total=$5 expected_status=$6
  local dir=$work/$emulator.$name step pid window='' redirect='' cursor_rows='' now_columns=$columns
  for step in $steps; do
    case $step in
      o:redirected) redirect=redirected ;;
      c:*) cursor_rows=${step#c:} ;;
    esac
  done
  mkdir -p "$dir"
  cp "$src/sample/system.dat" "$dir/system.dat"
  printf 'cd %q && exec sh %q %q %q %q %q\n' "$dir" "$work/wrapper.sh" "$dir" "$binary" \
    "$redirect" "${cursor_rows:+cursor}" >"$dir/run.sh"
  # shellcheck disable=SC2046  # the command's words
  env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" LANG=C.UTF-8 LC_ALL= LC_CTYPE= \
    $(emulator_command "$emulator" "$columns" "$dir/run.sh") >"$dir/emulator.log" 2>&1 &
  window=$!

  if ! wait_for 60 exists "$dir/pid"; then
    echo "$emulator $name FAIL: the program never started within $((60 * patience)) s" \
      "($(tail -n 2 "$dir/emulator.log" | tr '\n' ' '); load $(cut -d' ' -f1-3 /proc/loadavg))"
    stop "$window"
    return
  fi
  pid=$(cat "$dir/pid")
  if ! wait_for 60 reading "$pid"; then
    echo "$emulator $name FAIL: no prompt within $((60 * patience)) s ($(seen "$pid" "$dir"))"
    stop "$window"
    return
  fi
  # No window manager: the keyboard follows the pointer, once it is there.
  xdotool mousemove 40 40
  wait_for 60 pointer_at 40 40 ||
    echo "$emulator $name: the pointer is at $(xdotool getmouselocation 2>&1)" >>"$dir/notes"
  local before=0
  for step in $steps; do
    case $step in
      t:*) xdotool type --delay 20 -- "$(tr _ ' ' <<<"${step#t:}")" ;;
      k:*)
        before=$(written "$pid")
        xdotool key --delay 20 -- "${step#k:}" ;;
      p:*) sleep "$(awk "BEGIN { print ${step#p:} / 1000 }")" ;;
      r:*)
        # The only window on the display; its width in pixels scaled to the
        # columns wanted. The program shows the prompt and the line again (18
        # bytes of prompt at least), then reads again.
        local id width height
        id=$(xdotool search --onlyvisible --name . 2>/dev/null | tail -n 1)
        eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(WIDTH|HEIGHT)=' |
          sed 's/^WIDTH/width/; s/^HEIGHT/height/')"
        before=$(written "$pid")
        xdotool windowsize "$id" $((width * ${step#r:} / now_columns)) "$height"
        now_columns=${step#r:}
        wait_for 60 wrote_since "$pid" "${before:-0}" 18 && wait_for 60 reading_still "$pid" ||
          echo "$emulator $name: no redisplay seen after the resize ($(seen "$pid" "$dir"))" \
            >>"$dir/notes"
        ;;
      w:keywait)
        # After the key before: the report, then "Hit any key to return to system"
        # (31 bytes), the pause of the key wait (a sleep), and the wait for a key.
        wait_for 60 wrote_since "$pid" "${before:-0}" 31 && wait_for 60 reading_still "$pid" ||
          echo "$emulator $name: no key wait seen ($(seen "$pid" "$dir"))" >>"$dir/notes"
        ;;
    esac
    sleep 0.05
  done

  if ! wait_for 60 exists "$dir/status"; then
    echo "$emulator $name FAIL: the program did not end within $((60 * patience)) s after the" \
      "last key ($(seen "$pid" "$dir"))$(cat "$dir/notes" 2>/dev/null)"
    stop "$window"  # the window's end hangs up the program in it
    return
  fi
  wait_for 60 gone "$window"
  stop "$window"

  local want='' word
  for word in $total; do [[ $word == *=* ]] || want=$word; done
  for word in $total; do [[ $word == "$emulator="* ]] && want=${word#*=}; done
  local stored status problems=()
  stored=$(od -An -t d4 -j 3 -N 4 "$dir/system.dat" | tr -d ' ')
  status=$(cat "$dir/status")
  [ "$stored" = "$want" ] || problems+=("stored $stored, not $want")
  [ "$status" = "$expected_status" ] || problems+=("status $status, not $expected_status")
  cmp -s "$dir/stty.before" "$dir/stty.after" ||
    problems+=("terminal settings $(cat "$dir/stty.before") became $(cat "$dir/stty.after")")
  [ -s "$dir/leftover" ] && problems+=("left unread: $(od -An -tx1 "$dir/leftover" | tr -s ' ')")
  if [ -n "$redirect" ] && ! grep -q "New total confirmed at: $want" "$dir/out"; then
    problems+=("standard output: $(od -An -c "$dir/out" | tr -s ' ' | tail -c 120)")
  fi
  if [ -n "$cursor_rows" ]; then
    local before after
    before=$(tr -dc '0-9;' <"$dir/cursor.before") after=$(tr -dc '0-9;' <"$dir/cursor.after")
    [ "$after" = "$((${before%%;*} + cursor_rows));1" ] ||
      problems+=("the cursor ended at row;column ${after:-?}, not $((${before%%;*} + cursor_rows));1")
  fi
  if ((${#problems[@]})); then
    local IFS=';'
    echo "$emulator $name FAIL: ${problems[*]}"
  else
    echo "$emulator $name ok"
  fi
}

# emulator_starts NAME: a window of NAME comes up and runs a script on the
# display; otherwise prints why not (the end of its log).
emulator_starts() {
  local name=$1 dir=$work/$1.probe window
  mkdir -p "$dir"
  printf 'echo up >%q\n' "$dir/up" >"$dir/probe.sh"
  # shellcheck disable=SC2046  # the command's words
  env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" LANG=C.UTF-8 \
    $(emulator_command "$name" 80 "$dir/probe.sh") >"$dir/emulator.log" 2>&1 &
  window=$!
  if wait_for 60 exists "$dir/up"; then
    wait_for 60 gone "$window"
    stop "$window"
    return 0
  fi
  stop "$window"
  echo "its window did not come up ($(tail -n 2 "$dir/emulator.log" | tr '\n' ' '))"
  return 1
}

# run_emulator NAME: every case in a window of its own on its own display.
run_emulator() {
  local emulator=$1 display line name columns steps total status
  if ! command -v "$emulator" >/dev/null; then
    echo "$emulator - skipped: not installed"
    return
  fi
  # What this part started, it stops when it ends, also by a signal.
  trap stop_jobs EXIT
  trap 'exit 1' INT TERM HUP
  if ! start_display "$emulator"; then
    echo "$emulator - skipped: Xvfb did not start ($(tail -n 1 "$work/$emulator.xvfb.log"))"
    return
  fi
  export DISPLAY=:$display
  local why
  if ! why=$(emulator_starts "$emulator"); then
    echo "$emulator - skipped: $why"
    return
  fi
  while IFS='|' read -r name columns steps total status; do
    name=$(xargs <<<"$name")
    [ -n "$name" ] || continue
    run_case "$emulator" "$name" "$(xargs <<<"$columns")" "$steps" "$(xargs <<<"$total")" \
      "$(xargs <<<"$status")"
  done <<<"$cases"
}

mkdir -p "$work/home/.config"
for emulator in "${emulators[@]}"; do
  run_emulator "$emulator" >"$work/$emulator.results" &
done
wait

# --- the table ------------------------------------------------------------------
results=$(cat "$work"/*.results)
printf '%s\n' "$results" | grep -E 'FAIL|skipped' || true
names=$(cut -d'|' -f1 <<<"$cases" | xargs)
width=4  # as wide as "FAIL" and as the longest emulator's name
for emulator in "${emulators[@]}"; do ((${#emulator} > width)) && width=${#emulator}; done
printf '\n%-10s' case
for emulator in "${emulators[@]}"; do printf ' %-*s' "$width" "$emulator"; done
printf '\n'
passed=0 failed=0
for name in $names; do
  printf '%-10s' "$name"
  for emulator in "${emulators[@]}"; do
    line=$(grep -E "^$emulator ($name|-) " <<<"$results" | head -n 1)
    case $line in
      *" ok") mark=ok passed=$((passed + 1)) ;;
      *FAIL*) mark=FAIL failed=$((failed + 1)) ;;
      *) mark=skip ;;
    esac
    printf ' %-*s' "$width" "$mark"
  done
  printf '\n'
done
echo "$passed passed, $failed failed"
((passed + failed > 0)) || skip "no emulator could run"
((failed == 0))
