#!/usr/bin/env bash
# Whole-run benchmark: one normal run of mervantic against its floor and a Python
# alternative, side by side, then the runs that scripts pay for (an error run, a
# directory of 100,000 entries, a 1 MiB answer) against the floor. Run by hand;
# it is not a test.
#
#   bench/whole_run.sh [--binary PATH] [--build-dir DIR] [--dynamic] [--runs N]
#                      [--keep-env] [--no-scenarios]
#
# The subjects, each on a fresh copy of sample/system.dat (408 bytes, total 1234),
# with standard input a file holding "1500\r" and standard output a file:
#   mervantic    the release binary (taken with --binary or $MERVANTIC_BINARY, else
#                built in --build-dir, default build-release in the source tree)
#   floor        bench/floor.c built the same way (static or not, as the binary
#                is): the system calls every conforming run makes, nothing else
#   alternative  bench/alternative.py run by the Python interpreter
# For each: instructions (callgrind, total Ir), median wall time over N alternating
# runs (default 31), peak resident memory (/usr/bin/time -f %M, else getrusage),
# system calls (strace -c -f), the ratios to the floor, and the system calls that
# mervantic makes beyond the floor's.
#
# The scenarios (skipped with --no-scenarios), instructions and system calls of
# one run each, with their targets:
#   exact name   SYSTEM.DAT spelled so: against the floor built with
#                FLOOR_EXACT_NAME, which lists no directory
#   error run    the answer "1500\n" with no CR: the run ends with a fatal report
#                (Input past end of file); at most 2x a normal run
#   100k, exact  SYSTEM.DAT among 100,000 other entries: no getdents64 at all
#   100k, other  system.dat among 100,000 other entries: the listing stays, and
#                its cost per entry is shown
#   1 MiB input  an answer of 1 MiB from a file: at most 300 reads
#
# --dynamic builds the binary with -DMERVANTIC_STATIC=OFF; a binary given with
# --binary is looked at (an ELF interpreter means dynamic) and the floor is built
# to match.
#
# Every subject runs with the same small environment (env -i PATH=/usr/bin:/bin
# LANG=C), since the C run-time's start-up scans the environment; --keep-env runs
# them with the caller's environment instead.

# The tables of figures are read through namerefs (row), which shellcheck cannot see.
# shellcheck disable=SC2034
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
binary=${MERVANTIC_BINARY:-}
build_dir=$src/build-release
runs=31
keep_env=0
dynamic=0
scenarios=1
while (( $# > 0 )); do
  case $1 in
    --binary) binary=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --keep-env) keep_env=1; shift ;;
    --dynamic) dynamic=1; shift ;;
    --no-scenarios) scenarios=0; shift ;;
    -h|--help) sed -n '2,42p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
(( runs >= 30 )) || { echo "--runs must be at least 30" >&2; exit 2; }

for tool in cc valgrind strace; do
  command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
python=$(command -v python3) || { echo "python3 is needed" >&2; exit 2; }
# Resolve a wrapper (such as a version manager's shim) to the interpreter itself.
python=$("$python" -c 'import sys; print(sys.executable)')

work=$(mktemp -d "${TMPDIR:-/tmp}/mervantic-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The release binary.
if [[ -z "$binary" ]]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  echo "building the release binary in $build_dir"
  cmake -S "$src" -B "$build_dir" "${generator[@]}" -DMERVANTIC_TESTS=OFF \
        -DMERVANTIC_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Release \
        -DMERVANTIC_STATIC=$( ((dynamic)) && echo OFF || echo ON) \
        >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
  cmake --build "$build_dir" --target mervantic >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; exit 1; }
  binary=$build_dir/mervantic
fi
binary=$(realpath "$binary")

# The floor, built as cmake/release.cmake builds the program: statically linked
# when the binary is, else hardened as the package's program is (PIE, RELRO and
# BIND_NOW, _FORTIFY_SOURCE, stack protector).
# shellcheck disable=SC2054  # the commas belong to the linker options
release_flags=(-O2 -ffunction-sections -fdata-sections -Wl,--gc-sections -Wl,-O1)
if readelf -l "$binary" 2>/dev/null | grep -q 'Requesting program interpreter'; then
  linkage=dynamic
  release_flags+=(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fPIE -pie
                  -Wl,-z,relro -Wl,-z,now)
else
  linkage=static
  release_flags+=(-static)
fi
cc "${release_flags[@]}" -o "$work/floor" "$src/bench/floor.c"
cc "${release_flags[@]}" -DFLOOR_EXACT_NAME -o "$work/floor-exact" "$src/bench/floor.c"

names=(mervantic floor alternative)
declare -A command_of=(
  [mervantic]="$binary"
  [floor]="$work/floor"
  [alternative]="$python $src/bench/alternative.py"
)
if (( keep_env )); then environment=(env); else environment=(env -i PATH=/usr/bin:/bin LANG=C); fi

# A tiny runner. "runner time DIR INPUT OUTPUT COMMAND..." prints the wall time of
# fork, exec and wait in nanoseconds, the child's ru_maxrss in KB and its status.
# ru_maxrss is the larger of the program's own peak and that of the forked copy
# of its parent before the exec (a program forked from a 200 MB parent shows
# 200 MB), so for a small static program it measures the parent as much as the
# program; "runner hwm ..." therefore also stops the child at its exit (ptrace)
# and reads the VmHWM of the program's own image from /proc.
cat >"$work/runner.c" <<'EOF'
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long imageHighWater(pid_t pid) {
  char path[64], line[256];
  long kb = -1;
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE *status = fopen(path, "r");
  if (status == NULL) return -1;
  while (fgets(line, sizeof line, status) != NULL)
    if (strncmp(line, "VmHWM:", 6) == 0) kb = strtol(line + 6, NULL, 10);
  fclose(status);
  return kb;
}

int main(int argc, char **argv) {
  if (argc < 6) return 2;
  int trace = strcmp(argv[1], "hwm") == 0;
  int in = open(argv[3], O_RDONLY), out = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0 || chdir(argv[2]) != 0) { perror("runner"); return 2; }
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid = fork();
  if (pid < 0) { perror("fork"); return 2; }
  if (pid == 0) {
    dup2(in, 0); dup2(out, 1); close(in); close(out);
    if (trace && ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) _exit(126);
    execvp(argv[5], argv + 5);
    _exit(127);
  }
  int status;
  long hwm = -1;
  struct rusage usage;
  if (trace) {
    /* Stopped at the exec; then run to the exit stop, read VmHWM, let it end. */
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return 2;
    ptrace(PTRACE_SETOPTIONS, pid, NULL, (void *)(long)PTRACE_O_TRACEEXIT);
    ptrace(PTRACE_CONT, pid, NULL, NULL);
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
      int sig = 0;
      if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) hwm = imageHighWater(pid);
      else sig = WSTOPSIG(status);
      ptrace(PTRACE_CONT, pid, NULL, (void *)(long)sig);
    }
    getrusage(RUSAGE_CHILDREN, &usage);
  } else if (wait4(pid, &status, 0, &usage) != pid) {
    perror("wait4");
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  long long ns = (t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec);
  printf("%lld %ld %d %ld\n", ns, usage.ru_maxrss,
         WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), hwm);
  return 0;
}
EOF
cc -O2 -o "$work/runner" "$work/runner.c"

sample=$src/sample/system.dat
printf '1500\r' >"$work/answer"
fresh() { rm -rf "$work/run"; mkdir "$work/run"; cp "$sample" "$work/run/system.dat"; }
# run NAME TOOL...: one run of the subject on a fresh data file, under TOOL (the
# environment is set before the tool, so that the tool sees the subject alone).
run() {
  local name=$1; shift
  fresh
  # shellcheck disable=SC2086
  (cd "$work/run" && "${environment[@]}" "$@" ${command_of[$name]} <"$work/answer" >"$work/output")
}

# Every subject does the same change and writes the same bytes.
expected=$'\r\nMervantic v1.00\r\n\r\nOld system total: 1234 \r\nNew system total: 1500\r\nNew total confirmed at: 1500 \r\n'
for name in "${names[@]}"; do
  run "$name" || { echo "$name failed" >&2; exit 1; }
  [[ "$(od -An -tx1 -j3 -N4 "$work/run/system.dat" | tr -d ' \n')" == dc050000 ]] ||
    { echo "$name did not store 1500" >&2; exit 1; }
  cmp -s "$work/output" <(printf '%s' "$expected") ||
    { echo "$name wrote other output:" >&2; od -c "$work/output" >&2; exit 1; }
done

# Instructions: callgrind's total Ir.
declare -A instructions wall rss hwm calls
for name in "${names[@]}"; do
  run "$name" valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.$name" \
      --log-file="$work/valgrind.$name" >/dev/null
  instructions[$name]=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/valgrind.$name")
done

# Wall time and RSS: N rounds, the subjects alternating within each round.
for name in "${names[@]}"; do : >"$work/times.$name"; done
for (( i = 0; i < runs; ++i )); do
  for name in "${names[@]}"; do
    fresh
    # shellcheck disable=SC2086
    "${environment[@]}" "$work/runner" time "$work/run" "$work/answer" "$work/output" \
        ${command_of[$name]} >>"$work/times.$name"
  done
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for name in "${names[@]}"; do
  if awk '$3 != 0 { bad = 1 } END { exit !bad }' "$work/times.$name"; then
    echo "$name exited with a non-zero status during the timing runs" >&2; exit 1
  fi
  wall[$name]=$(awk '{ print $1 }' "$work/times.$name" | median)
  if [[ -x /usr/bin/time ]]; then
    : >"$work/rss.$name"
    for (( i = 0; i < 5; ++i )); do
      run "$name" /usr/bin/time -f %M -o "$work/rss.one" >/dev/null
      cat "$work/rss.one" >>"$work/rss.$name"
    done
    rss[$name]=$(median <"$work/rss.$name")
    rss_source="/usr/bin/time -f %M, median of 5"
  else
    rss[$name]=$(awk '{ print $2 }' "$work/times.$name" | median)
    rss_source="getrusage (wait4) of the timing runs, median"
  fi
  : >"$work/hwm.$name"
  for (( i = 0; i < 5; ++i )); do
    fresh
    # shellcheck disable=SC2086
    "${environment[@]}" "$work/runner" hwm "$work/run" "$work/answer" "$work/output" \
        ${command_of[$name]} | awk '{ print $4 }' >>"$work/hwm.$name"
  done
  hwm[$name]=$(median <"$work/hwm.$name")
done

# System calls: strace -c -f for the count, strace -f for the names.
for name in "${names[@]}"; do
  run "$name" strace -c -f -o "$work/strace-c.$name" >/dev/null
  calls[$name]=$(awk '$NF == "total" { print $4 }' "$work/strace-c.$name")
  run "$name" strace -f -o "$work/strace.$name" >/dev/null
  sed -E -e '/^[0-9]+ +(\+\+\+|---)/d' -e 's/^[0-9]+ +//' -e 's/\(.*//' "$work/strace.$name" \
    >"$work/calls.$name"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
verdict() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { print (a <= t * b) ? "ok" : "OVER" }'; }

echo
echo "Whole run: answer 1500 to a 408-byte system.dat, both standard handles redirected"
echo "  mervantic:   $binary ($linkage)"
echo "  floor:       bench/floor.c, cc ${release_flags[*]}"
echo "  alternative: $python bench/alternative.py"
echo "  environment: ${environment[*]}; $runs timed rounds; CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
echo
printf '%-24s %14s %14s %14s   %-13s %-13s %s\n' "" mervantic floor alternative "mervantic/fl" "altern./fl" "target"
row() {
  local label=$1 unit=$2 target=$3; shift 3
  local -n values=$1
  printf '%-24s %14s %14s %14s   %-13s %-13s %s\n' "$label" \
    "${values[mervantic]}$unit" "${values[floor]}$unit" "${values[alternative]}$unit" \
    "$(ratio "${values[mervantic]}" "${values[floor]}")" \
    "$(ratio "${values[alternative]}" "${values[floor]}")" \
    "${target:+<= ${target}x: $(verdict "${values[mervantic]}" "${values[floor]}" "$target")}"
}
declare -A wall_us
for name in "${names[@]}"; do wall_us[$name]=$(awk -v n="${wall[$name]}" 'BEGIN { printf "%.1f", n / 1000 }'); done
row "instructions (Ir)" "" 1.1 instructions
row "median wall" " us" 1.3 wall_us
row "peak RSS (ru_maxrss)" " KB" 1.2 rss
row "peak RSS (own VmHWM)" " KB" 1.2 hwm
row "system calls" "" "" calls
echo "  (ru_maxrss by $rss_source; it is at least the RSS of the"
echo "   forked parent before the exec. VmHWM: the program's own image at its exit,"
echo "   median of 5. System calls by strace -c -f, execve included.)"

echo
echo "System calls of mervantic beyond the floor's (by name: mervantic, floor):"
count() { sort "$1" | uniq -c | awk '{ print $2, $1 }' | sort; }
join -a 1 -a 2 -e 0 -o 0,1.2,2.2 <(count "$work/calls.mervantic") <(count "$work/calls.floor") |
  awk '$2 != $3 { printf "  %-20s %3d %3d  (%+d)\n", $1, $2, $3, $2 - $3; any = 1 }
       END { if (!any) print "  none" }'
echo
echo "mervantic's calls in order, against the floor's (diff -u floor mervantic):"
diff -u "$work/calls.floor" "$work/calls.mervantic" | tail -n +3 | sed 's/^/  /' || true

(( scenarios )) || exit 0

# --- The scenarios ----------------------------------------------------------
# scenario DIR INPUT COMMAND...: instructions, then the system call counts, of
# one run in DIR (whose data file is put back first by the caller).
instructions_of() {
  local dir=$1 input=$2; shift 2
  (cd "$dir" && "${environment[@]}" valgrind --tool=callgrind --callgrind-out-file=/dev/null \
      --log-file="$work/valgrind.scenario" "$@" <"$input" >/dev/null) || true
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/valgrind.scenario"
}
calls_of() {  # NAME...: the count of each named call, summed
  local dir=$1 input=$2 names=$3; shift 3
  (cd "$dir" && "${environment[@]}" strace -f -c -o "$work/strace.scenario" "$@" <"$input" \
      >/dev/null) || true
  awk -v names="$names" 'BEGIN { n = split(names, w, ","); for (i = 1; i <= n; ++i) want[w[i]] = 1 }
       $NF in want { sum += $4 } END { print sum + 0 }' "$work/strace.scenario"
}
wall_of() {  # median wall time in ms of N runs
  local dir=$1 input=$2; shift 2
  : >"$work/times.scenario"
  for (( i = 0; i < 11; ++i )); do
    cp "$sample" "$dir/$data_name"
    "${environment[@]}" "$work/runner" time "$dir" "$input" "$work/output" "$@" >>"$work/times.scenario"
  done
  awk '{ print $1 / 1e6 }' "$work/times.scenario" | median
}

sdir=$work/scenario
put_data() {  # put_data NAME: the sample record under NAME, alone in the directory's data
  data_name=$1
  rm -f "$sdir/system.dat" "$sdir/SYSTEM.DAT"
  cp "$sample" "$sdir/$data_name"
}
rm -rf "$sdir"; mkdir "$sdir"
printf '1500\n' >"$work/answer.error"
python3 -c 'import sys; sys.stdout.write("1" * (1 << 20) + "\r")' >"$work/answer.mib"

declare -A sc_ir sc_floor sc_calls
put_data SYSTEM.DAT
sc_ir[exact]=$(instructions_of "$sdir" "$work/answer" "$binary")
put_data SYSTEM.DAT
sc_floor[exact]=$(instructions_of "$sdir" "$work/answer" "$work/floor-exact")
put_data system.dat
sc_ir[normal]=$(instructions_of "$sdir" "$work/answer" "$binary")
put_data system.dat
sc_floor[normal]=$(instructions_of "$sdir" "$work/answer" "$work/floor")
put_data system.dat
sc_ir[error]=$(instructions_of "$sdir" "$work/answer.error" "$binary")
put_data system.dat
sc_ir[mib]=$(instructions_of "$sdir" "$work/answer.mib" "$binary")
put_data system.dat
sc_calls[mib]=$(calls_of "$sdir" "$work/answer.mib" read,pread64 "$binary")

# A directory of 100,000 entries besides the data file.
(cd "$sdir" && seq -f 'entry%06g' 100000 | xargs touch)
put_data SYSTEM.DAT
sc_ir[big_exact]=$(instructions_of "$sdir" "$work/answer" "$binary")
put_data SYSTEM.DAT
sc_calls[big_exact]=$(calls_of "$sdir" "$work/answer" getdents64 "$binary")
put_data SYSTEM.DAT
sc_floor[big_exact]=$(instructions_of "$sdir" "$work/answer" "$work/floor-exact")
wall_big_exact=$(wall_of "$sdir" "$work/answer" "$binary")
put_data system.dat
sc_ir[big_other]=$(instructions_of "$sdir" "$work/answer" "$binary")
put_data system.dat
sc_calls[big_other]=$(calls_of "$sdir" "$work/answer" getdents64 "$binary")
put_data system.dat
sc_floor[big_other]=$(instructions_of "$sdir" "$work/answer" "$work/floor")
wall_big_other=$(wall_of "$sdir" "$work/answer" "$binary")
wall_big_floor=$(wall_of "$sdir" "$work/answer" "$work/floor")

per_entry() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (a - b) / 100000 }'; }
echo
echo "Scenarios (instructions of one run; the floors as above, FLOOR_EXACT_NAME where"
echo "SYSTEM.DAT is spelled so):"
printf '  %-34s %12s %12s   %-8s %s\n' "" mervantic floor ratio target
srow() {  # label mervantic floor target-ratio
  printf '  %-34s %12s %12s   %-8s %s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")" \
    "${4:+<= ${4}x: $(verdict "$2" "$3" "$4")}"
}
srow "normal run, system.dat" "${sc_ir[normal]}" "${sc_floor[normal]}" 1.1
srow "normal run, SYSTEM.DAT" "${sc_ir[exact]}" "${sc_floor[exact]}" 1.1
srow "error run (vs the normal run)" "${sc_ir[error]}" "${sc_ir[normal]}" 2
srow "100k entries, SYSTEM.DAT" "${sc_ir[big_exact]}" "${sc_floor[big_exact]}" ""
srow "100k entries, system.dat" "${sc_ir[big_other]}" "${sc_floor[big_other]}" ""
srow "1 MiB answer (vs the normal run)" "${sc_ir[mib]}" "${sc_ir[normal]}" ""
echo "  100k entries, SYSTEM.DAT: getdents64 calls ${sc_calls[big_exact]} (target 0: $( ((sc_calls[big_exact] == 0)) && echo ok || echo OVER)); median wall ${wall_big_exact} ms"
echo "  100k entries, system.dat: getdents64 calls ${sc_calls[big_other]}; $(per_entry "${sc_ir[big_other]}" "${sc_ir[normal]}") instructions per entry; median wall ${wall_big_other} ms (floor ${wall_big_floor} ms)"
echo "  1 MiB answer: read calls ${sc_calls[mib]} (target <= 300: $( ((sc_calls[mib] <= 300)) && echo ok || echo OVER))"
