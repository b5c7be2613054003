#!/usr/bin/env bash
# Whole-run benchmark: one normal run of mervantic against its floor and a Python
# alternative, side by side. Run by hand; it is not a test.
#
#   bench/whole_run.sh [--binary PATH] [--build-dir DIR] [--runs N] [--keep-env]
#
# The subjects, each on a fresh copy of sample/system.dat (408 bytes, total 1234),
# with standard input a file holding "1500\r" and standard output a file:
#   mervantic    the release binary (taken with --binary or $MERVANTIC_BINARY, else
#                built in --build-dir, default build-release in the source tree)
#   floor        bench/floor.c built the same way: the same system calls, nothing else
#   alternative  bench/alternative.py run by the Python interpreter
# For each: instructions (callgrind, total Ir), median wall time over N alternating
# runs (default 31), peak resident memory (/usr/bin/time -f %M, else getrusage),
# system calls (strace -c -f), the ratios to the floor, and the system calls that
# mervantic makes beyond the floor's.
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
while (( $# > 0 )); do
  case $1 in
    --binary) binary=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --keep-env) keep_env=1; shift ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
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
        -DMERVANTIC_BENCHMARKS=OFF -DMERVANTIC_STATIC=ON >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
  cmake --build "$build_dir" --target mervantic >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; exit 1; }
  binary=$build_dir/mervantic
fi
binary=$(realpath "$binary")

# The floor, built as cmake/release.cmake builds the program.
# shellcheck disable=SC2054  # the commas belong to the linker options
release_flags=(-O2 -ffunction-sections -fdata-sections -Wl,--gc-sections -Wl,-O1 -static)
cc "${release_flags[@]}" -o "$work/floor" "$src/bench/floor.c"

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
echo "  mervantic:   $binary"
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
row "instructions (Ir)" "" 1.3 instructions
row "median wall" " us" 1.3 wall_us
row "peak RSS (ru_maxrss)" " KB" 1.5 rss
row "peak RSS (own VmHWM)" " KB" 1.5 hwm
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
