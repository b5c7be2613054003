#!/usr/bin/env bash
# Builds mervantic and runs every test, from a fresh clone on Debian 12.
# Installs what is missing with apt-get (as root). Steps:
#   1. g++ build, warnings as errors: every test (unit, redirected runs, tmux, scripts),
#      then the program in real terminal emulators under Xvfb (xterm, rxvt-unicode,
#      st, sakura)
#   2. clang++ build, warnings as errors, dynamically linked: every test again,
#      which includes one whole run under valgrind memcheck
#   3. AddressSanitizer + UndefinedBehaviorSanitizer build: every test
#   4. libFuzzer targets, each run briefly with a fixed seed and time budget
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MERVANTIC_BUILD_ROOT:-$root/build}
jobs=$(nproc)
fuzz_seconds=${MERVANTIC_FUZZ_SECONDS:-20}

step() { printf '\n==== %s\n' "$*"; }

# --- what the build and the tests need -------------------------------------
packages=()
need_command() { command -v "$1" >/dev/null 2>&1 || packages+=("$2"); }
need_file() { [ -e "$1" ] || packages+=("$2"); }
need_command cmake cmake
need_command ninja ninja-build
need_command g++ g++
need_command clang++ clang
need_command tmux tmux
need_command strace strace
need_command valgrind valgrind
need_command man man-db
need_command dpkg-shlibdeps dpkg-dev
need_command file file
need_command setpriv util-linux
need_command Xvfb xvfb
need_command xdotool xdotool
need_command xterm xterm
need_command urxvt rxvt-unicode
need_command st stterm
need_command sakura sakura
need_file /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf fonts-dejavu-core
need_file /usr/include/gtest/gtest.h libgtest-dev
need_file /usr/include/gmock/gmock.h libgmock-dev
need_file /usr/include/benchmark/benchmark.h libbenchmark-dev
# Test-only: the reference column of the conversion benchmark (it builds without it).
need_file /usr/include/fast_float/fast_float.h libfast-float-dev
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
  packages+=(libclang-rt-dev)
if ((${#packages[@]})); then
  step "installing: ${packages[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${packages[*]}; run as root (or install them) and try again" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${packages[@]}"
fi

run_ctest() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "$jobs" "$@"
}

step "layers"
bash "$root/tools/check-layers.sh"

# --- 1. g++ ------------------------------------------------------------------
step "g++ build"
cmake -S "$root" -B "$build/gcc" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
  -DMERVANTIC_WERROR=ON >/dev/null
ninja -C "$build/gcc"
step "g++ tests"
run_ctest "$build/gcc" -LE emulator
step "terminal emulators (g++ build)"
run_ctest "$build/gcc" -L emulator --verbose  # the table of cases by emulator, or why it skipped

# --- 2. clang++ --------------------------------------------------------------
step "clang++ build"
cmake -S "$root" -B "$build/clang" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DMERVANTIC_WERROR=ON -DMERVANTIC_STATIC=OFF >/dev/null
ninja -C "$build/clang"
step "clang++ tests"
run_ctest "$build/clang" -LE emulator

# --- 3. sanitizers -----------------------------------------------------------
step "AddressSanitizer and UndefinedBehaviorSanitizer build"
cmake -S "$root" -B "$build/asan" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
  -DMERVANTIC_WERROR=ON -DMERVANTIC_SANITIZE=ON -DMERVANTIC_BENCHMARKS=OFF >/dev/null
ninja -C "$build/asan"
step "sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest "$build/asan" -LE emulator

# --- 4. fuzzers --------------------------------------------------------------
step "libFuzzer targets"
cmake -S "$root" -B "$build/fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DMERVANTIC_FUZZERS=ON -DMERVANTIC_TESTS=OFF -DMERVANTIC_BENCHMARKS=OFF -DMERVANTIC_STATIC=OFF \
  >/dev/null
ninja -C "$build/fuzz"
fuzz_failed=0
for fuzzer in "$build"/fuzz/fuzz/*_fuzz; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer" _fuzz)
  scratch=$(mktemp -d)
  corpus=$root/fuzz/corpus/$name
  printf -- '-- %s: %ss, seed 1\n' "$name" "$fuzz_seconds"
  # New inputs go to the scratch corpus; the committed one is only read.
  if ! "$fuzzer" -seed=1 -max_total_time="$fuzz_seconds" -print_final_stats=1 \
      "$scratch" ${corpus:+"$corpus"} >"$scratch.log" 2>&1; then
    fuzz_failed=1
    tail -n 60 "$scratch.log"
  fi
  grep -E '^stat::number_of_executed_units|^Done ' "$scratch.log" || true
  rm -rf "$scratch" "$scratch.log"
done
if [ "$fuzz_failed" -ne 0 ]; then
  echo "a fuzzer found a failure" >&2
  exit 1
fi

step "all tests passed"
