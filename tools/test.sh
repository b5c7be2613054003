#!/usr/bin/env bash
# Builds mervantic and runs every test, from a fresh clone on Debian 12.
# Installs what is missing with apt-get (as root). The stages, in order:
#   layers         no folder includes one above it (tools/check-layers.sh)
#   format         every C and C++ source as .clang-format lays it out
#   g++            build with warnings as errors, fully static (MERVANTIC_STATIC=ON),
#                  and every test: unit, redirected runs, tmux, fault and signal scripts,
#                  the strace fault sweep
#   emulators      the g++ build's program in real terminal emulators under Xvfb
#                  (xterm, rxvt-unicode, st, sakura, konsole, kitty, alacritty);
#                  the table of cases by emulator,
#                  or why it skipped, is in its log
#   clang++        the same with clang++, linked as the package is (C library dynamic),
#                  which includes the runs under valgrind memcheck and lintian
#   sanitizers     AddressSanitizer + UndefinedBehaviorSanitizer build, every test
#   fuzzers        each libFuzzer target run briefly with a fixed seed and time budget
#   package        the Debian package built the default way, as a user makes it, checked
#                  and run (tests/scripts/install_package.sh, lintian included)
#   source_packages  the release tarball built twice and compared, the Debian source
#                  package built with dpkg-buildpackage as a user who is not root and
#                  checked with lintian, the RPM built with rpmbuild from the tarball and
#                  checked with rpmlint (tools/source-packages.sh)
#   architectures  cross builds for i386, armhf, mips64el and s390x, a musl build and
#                  one with the portable forms, each with its unit tests (under
#                  qemu-user) and whole-program runs compared with amd64's
#                  (tools/architectures.sh)
# Each stage prints one line: its result and how long it took; what it wrote goes
# to build/logs/STAGE.log, and on a failure the failing part is shown. A failed stage
# does not stop the others; a test stage whose build failed is skipped. At the end a
# summary names every stage and every skipped test or check with its reason, and how
# to run a failed stage again; the exit status is 1 when any stage failed.
#
# Missing packages: as root they are installed with apt-get (its output in
# build/logs/apt.log); otherwise, or when that fails, the apt-get line that would
# install them is printed, the stages that cannot do without one are skipped with
# that reason, and the tests that need a test-only tool skip themselves.
#
# Environment: MERVANTIC_BUILD_ROOT (default build/ in the tree), MERVANTIC_FUZZ_SECONDS
# (default 20 per target), MERVANTIC_STAGES (a space-separated subset of the stages,
# by the names in the list below), MERVANTIC_TEST_PATIENCE (a whole factor on every
# deadline the tests wait with and on ctest's time limits, in every stage and in the
# package builds' test runs; default 1). A stage that failed only because tests ran
# past their time limits is named so in the summary, with the line that runs it again
# with more patience.
#
# To add a stage: write a function stage_NAME that returns non-zero on failure
# (its output goes to the log; `detail TEXT` sets the text of its line, `skipped
# TEXT` records a skip), and add "NAME|title" to the stages list below, or
# "NAME|title|BUILD" when it tests what the stage BUILD built.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=lib/stage_log.sh
source "$root/tools/lib/stage_log.sh"
build=${MERVANTIC_BUILD_ROOT:-$root/build}
jobs=$(nproc)
fuzz_seconds=${MERVANTIC_FUZZ_SECONDS:-20}
logs=$build/logs
width=200

stages=(
  "layers|layers"
  "format|format"
  "gcc_build|g++ build (static)"
  "gcc_tests|g++ tests|gcc_build"
  "emulators|terminal emulators|gcc_build"
  "clang_build|clang++ build (dynamic)"
  "clang_tests|clang++ tests|clang_build"
  "asan_build|sanitizer build"
  "asan_tests|sanitizer tests|asan_build"
  "fuzz_build|libFuzzer build"
  "fuzz_run|libFuzzer runs|fuzz_build"
  "package|Debian package"
  "source_packages|source packages"
  "architectures|architectures"
)

# --- what the build and the tests need -------------------------------------
# need_command COMMAND PACKAGE [STAGE...] and need_file FILE PACKAGE [STAGE...]: the
# stages named cannot run without it. A package that names no stage is for tests that
# skip themselves, with the reason, when it is missing (lintian, an emulator, valgrind).
packages=()                # every missing package
declare -A blocked_by=()   # stage -> the missing packages it cannot run without
need() {
  local package=$1 stage
  shift
  [[ " ${packages[*]} " == *" $package "* ]] || packages+=("$package")
  for stage in "$@"; do blocked_by[$stage]+="${blocked_by[$stage]:+ }$package"; done
}
need_command() { command -v "$1" >/dev/null 2>&1 || need "${@:2}"; }
need_file() { [ -e "$1" ] || need "${@:2}"; }
builds="gcc_build clang_build asan_build fuzz_build package source_packages architectures"
check_requirements() {
  packages=()
  blocked_by=()
  # shellcheck disable=SC2086  # the lists of stages
  {
    need_command cmake cmake $builds
    need_command ninja ninja-build $builds
    need_command g++ g++ gcc_build asan_build package source_packages architectures
    need_command clang++ clang clang_build fuzz_build
    need_command clang-format clang-format format
    need_command tmux tmux
    need_command strace strace
    need_command valgrind valgrind
    need_command man man-db
    need_command dpkg-shlibdeps dpkg-dev package
    need_command readelf binutils
    need_command gzip gzip
    need_command lintian lintian
    need_command dh debhelper
    need_command hardening-check devscripts
    need_command rpmbuild rpm
    need_command rpmlint rpmlint
    need_command cpio cpio
    need_command file file
    need_command setpriv util-linux
    need_command Xvfb xvfb
    need_command xdotool xdotool
    need_command xterm xterm
    need_command urxvt rxvt-unicode
    need_command st stterm
    need_command sakura sakura
    need_command konsole konsole
    need_command kitty kitty
    need_command alacritty alacritty
    need_file /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf fonts-dejavu-core
    need_file /usr/include/gtest/gtest.h libgtest-dev gcc_build clang_build asan_build source_packages
    need_file /usr/include/gmock/gmock.h libgmock-dev gcc_build clang_build asan_build source_packages
    need_file /usr/include/benchmark/benchmark.h libbenchmark-dev gcc_build clang_build
    # Test-only: the reference column of the conversion benchmark (it builds without it).
    need_file /usr/include/fast_float/fast_float.h libfast-float-dev
    compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
      need libclang-rt-dev fuzz_build
    # The architectures stage skips a target whose tools are missing (npm installs
    # the musl toolchain, zig, from the npm registry).
    need_command i686-linux-gnu-g++ g++-i686-linux-gnu
    need_command arm-linux-gnueabihf-g++ g++-arm-linux-gnueabihf
    need_command mips64el-linux-gnuabi64-g++ g++-mips64el-linux-gnuabi64
    need_command s390x-linux-gnu-g++ g++-s390x-linux-gnu
    need_command qemu-arm qemu-user
    need_file /usr/src/googletest/CMakeLists.txt googletest
    need_command npm npm
  }
}
mkdir -p "$logs"
check_requirements
if ((${#packages[@]})); then
  install_line="apt-get install -y --no-install-recommends ${packages[*]}"
  echo "missing packages: ${packages[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "to install them, as root: $install_line"
  else
    echo "installing them (apt-get's output: $logs/apt.log) ..."
    export DEBIAN_FRONTEND=noninteractive
    if ! { apt-get update -q && $install_line -q; } >"$logs/apt.log" 2>&1; then
      echo "apt-get could not install them; the end of $logs/apt.log:"
      tail -n 5 "$logs/apt.log"
    fi
    check_requirements
    ((${#packages[@]} == 0)) || echo "still missing: ${packages[*]}"
  fi
  if ((${#blocked_by[@]})); then
    echo "the stages that cannot do without them are skipped; the tests that need them skip themselves"
  elif ((${#packages[@]})); then
    echo "every stage runs; the tests that need them skip themselves"
  fi
  echo
fi

# --- helpers for the stages --------------------------------------------------
stage_detail=""
stage_timeouts=""  # set by a stage that failed only by tests past their time limits: how many
skips=()       # "stage: what: why", one per skipped test or check
detail() { stage_detail=$*; }
skipped() { skips+=("$current_title: $*"); }
clip() { cut -c "1-$width"; }

# configure PRESET: the configuration PRESET of CMakePresets.json, built in $build/PRESET.
configure() { cmake -S "$root" --preset "$1" -B "$build/$1"; }

# run_ctest DIR [CTEST OPTION...]: the tests of the build in DIR; its line tells how many passed and
# were skipped, the summary why each skip happened (the skip's own words, taken
# from the test's output in ctest's log).
run_ctest() {
  local dir=$1 status=0
  shift
  # Each kind of test has its own timeout (tests/CMakeLists.txt), which
  # MERVANTIC_TEST_PATIENCE multiplies; 600 s is only the default for a test that names none.
  ctest --test-dir "$dir" --output-on-failure --timeout $((600 * patience)) -j "$jobs" "$@" ||
    status=$?
  local log=$dir/Testing/Temporary/LastTest.log
  # ctest's last words: "100% tests passed, 0 tests failed out of 310".
  local total not_run
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$current_log" | tail -n 1)
  not_run=$(sed -n '/^The following tests did not run:/,/^$/s/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' \
            "$current_log")
  local name reason
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    reason=$(skip_reason "$log" "$name")
    skipped "$name: ${reason:-no reason printed}"
  done <<<"$not_run"
  # Checks skipped inside a test that passed ("skipped: ..." lines of the scripts).
  while IFS=$'\t' read -r name reason; do
    [ -n "$name" ] || continue
    grep -qxF "$name" <<<"$not_run" || skipped "$name (in part): $reason"
  done < <(awk '
    /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); name = $0; next }
    /^(SKIP|skipped): / { sub(/^(SKIP|skipped): /, ""); print name "\t" $0 }' "$log")
  local count=${not_run:+$(grep -c . <<<"$not_run")}
  stage_timeouts=$(timeouts_only "$current_log")
  detail "${total:-?} tests, ${count:-0} skipped${stage_timeouts:+, $stage_timeouts past their time limit}"
  return "$status"
}

# timeouts_only LOG: how many tests ctest ended at their time limit, when ctest's lists
# of failed tests in LOG name nothing else; nothing otherwise.
timeouts_only() {
  awk '/^The following tests FAILED:/ { inside = 1; next }
       inside && / - .* \(Timeout\)$/ { timeouts++; next }
       inside && / - / { others++; next }
       { inside = 0 }
       END { if (timeouts && !others) print timeouts }' "$1"
}

# skip_reason LOG NAME: the reason a skipped test printed (a script's "SKIP:" or
# "skipped:" line, or the message after GoogleTest's "Skipped").
skip_reason() {
  awk -v want="$2" '
    /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); inside = ($0 == want); next }
    !inside { next }
    /^<end of output>/ { inside = 0; next }
    next_line && NF { print; exit }
    /: Skipped$/ { next_line = 1; next }
    /^(SKIP|skipped): / { sub(/^(SKIP|skipped): /, ""); print; exit }' "$1"
}

# --- the stages ----------------------------------------------------------------
stage_layers() { bash "$root/tools/check-layers.sh"; }

# clang-format names each file that drifts, with the lines that would change.
stage_format() {
  local files=()
  mapfile -t files < <(cd "$root" && find app base number keys console runtime tests fuzz bench \
    -name '*.cc' -o -name '*.h' -o -name '*.c' | sort)
  (cd "$root" && clang-format --dry-run --Werror "${files[@]}") && detail "${#files[@]} files"
}

stage_gcc_build() {
  configure static && ninja -C "$build/static"
}
stage_gcc_tests() { run_ctest "$build/static" -LE emulator; }
stage_emulators() { run_ctest "$build/static" -L emulator --verbose; }

stage_clang_build() {
  configure clang && ninja -C "$build/clang"
}
stage_clang_tests() { run_ctest "$build/clang" -LE emulator; }

stage_asan_build() {
  configure asan && ninja -C "$build/asan"
}
stage_asan_tests() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest "$build/asan" -LE emulator
}

stage_fuzz_build() {
  configure fuzz && ninja -C "$build/fuzz"
}

# The targets run side by side, each with its own seed, time budget and scratch corpus.
stage_fuzz_run() {
  local fuzzer name corpus failed=0 runs scratch fuzzers=()
  for fuzzer in "$build"/fuzz/fuzz/*_fuzz; do [ -x "$fuzzer" ] && fuzzers+=("$fuzzer"); done
  if ((${#fuzzers[@]} == 0)); then
    echo "no libFuzzer target in $build/fuzz/fuzz: the libFuzzer build makes them"
    return 1
  fi
  scratch=$(mktemp -d "$build/fuzz/run.XXXXXX")
  local artifacts=$build/fuzz/artifacts
  mkdir -p "$artifacts"
  local -A pid_of=()  # target -> its process
  for fuzzer in "${fuzzers[@]}"; do
    name=$(basename "$fuzzer" _fuzz)
    corpus=$root/fuzz/corpus/$name
    [ -d "$corpus" ] || corpus=""
    mkdir "$scratch/$name"
    # New inputs go to the scratch corpus; the committed one is only read. An input
    # that fails is kept under the build tree.
    "$fuzzer" -seed=1 -max_total_time="$fuzz_seconds" -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" \
      "$scratch/$name" ${corpus:+"$corpus"} >"$scratch/$name.log" 2>&1 &
    pid_of[$name]=$!
  done
  for fuzzer in "${fuzzers[@]}"; do
    name=$(basename "$fuzzer" _fuzz)
    if ! wait "${pid_of[$name]}"; then
      failed=1
      echo "== $name found a failure (the input is kept in $artifacts):"
      tail -n 60 "$scratch/$name.log"
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$name.log")
    echo "$name: ${fuzz_seconds}s, seed 1, ${runs:-?} inputs"
  done
  rm -rf "$scratch"
  detail "${#fuzzers[@]} targets side by side, ${fuzz_seconds} s each"
  return "$failed"
}

# The package the way the README makes it: the default configuration, the program only.
stage_package() {
  configure package || return
  ninja -C "$build/package" mervantic || return
  local status=0
  MERVANTIC_SOURCE_DIR=$root MERVANTIC_BUILD_DIR=$build/package \
    bash "$root/tests/scripts/install_package.sh" || status=$?
  local line
  while IFS= read -r line; do skipped "install_package.sh: ${line#*: }"; done \
    < <(grep -E '^(SKIP|skipped): ' "$current_log")
  [ "$status" -eq 77 ] && status=0
  grep -q '^-- lintian .*: no tag' "$current_log" && detail "lintian --pedantic --display-info: no tag"
  return "$status"
}

# The distributions' route: tools/source-packages.sh, whose "skipped:" lines are
# the parts that cannot run here.
stage_source_packages() {
  local status=0
  MERVANTIC_JOBS=$jobs bash "$root/tools/source-packages.sh" || status=$?
  local line
  while IFS= read -r line; do skipped "source-packages.sh: ${line#skipped: }"; done \
    < <(grep -E '^skipped: ' "$current_log")
  # Failed only by timeouts: every failure is a package build whose tests did.
  if ((status)) && ! grep '^FAIL: ' "$current_log" | grep -qv ', only by timeouts ('; then
    stage_timeouts=$(sed -n 's/^FAIL: .*, only by timeouts (\([0-9]*\) .*/\1/p' "$current_log" |
      awk '{ n += $1 } END { if (n) print n }')
  fi
  local sum
  sum=$(sed -n 's/^-- release tarball: .*sha256 \([0-9a-f]\{12\}\).*/\1/p' "$current_log")
  detail "tarball ${sum:-?}... twice the same; $(grep -c '^-- lintian ' "$current_log") lintian run, $(grep -c '^-- rpmlint' "$current_log") rpmlint run"
  return "$status"
}

# Other architectures and C libraries: tools/architectures.sh, whose "skipped:"
# lines are the targets or parts that cannot run here.
stage_architectures() {
  local status=0
  MERVANTIC_JOBS=$jobs bash "$root/tools/architectures.sh" "$build/architectures" || status=$?
  local line
  while IFS= read -r line; do skipped "architectures.sh: ${line#skipped: }"; done \
    < <(grep -E '^skipped: ' "$current_log")
  detail "$(sed -n 's/^architectures: //p' "$current_log")"
  return "$status"
}

# --- running them ----------------------------------------------------------------
seconds() { awk -v t="$1" 'BEGIN { printf (t < 60 ? "%.1f s" : "%dm %02ds"), (t < 60 ? t : t / 60), t % 60 }'; }
now() { date +%s.%N; }
results=()
failed_stages=()
timed_out=()   # "stage|how many", for each stage that failed only by timeouts
skipped_stages=0
declare -A outcome=()   # stage -> ok, FAILED or skipped, for the stages run this time
declare -A title_of=()
wanted=" ${MERVANTIC_STAGES:-} "
for name in $wanted; do
  [[ " ${stages[*]%%|*} " == *" $name "* ]] ||
    { echo "no stage is named $name; the stages: ${stages[*]%%|*}" >&2; exit 2; }
done
patience=${MERVANTIC_TEST_PATIENCE:-1}
[[ $patience =~ ^[1-9][0-9]*$ ]] ||
  { echo "MERVANTIC_TEST_PATIENCE is '$patience', not a whole number of 1 or more" >&2; exit 2; }
started=$(now)
for entry in "${stages[@]}"; do
  IFS='|' read -r current_name current_title after <<<"$entry"
  title_of[$current_name]=$current_title
  [ "$wanted" = "  " ] || [[ "$wanted" == *" $current_name "* ]] || continue
  current_log=$logs/$current_name.log
  stage_detail=""
  stage_timeouts=""
  printf '%-26s ' "$current_title"
  # A stage that cannot run: a package it needs is missing, or the build it tests
  # failed or was skipped in this run.
  why_not=""
  if [ -n "${blocked_by[$current_name]:-}" ]; then
    why_not="needs ${blocked_by[$current_name]} (not installed)"
  elif [ -n "$after" ] && [ -n "${outcome[$after]:-}" ] && [ "${outcome[$after]}" != ok ]; then
    why_not="${title_of[$after]} ${outcome[$after],,}"
  fi
  if [ -n "$why_not" ]; then
    outcome[$current_name]=skipped
    skipped_stages=$((skipped_stages + 1))
    skips+=("$current_title: the whole stage: $why_not")
    echo "skipped: $why_not" >"$current_log"
    line=$(printf '%-7s %9s   %s' skipped - "$why_not")
    echo "$line" | clip
    results+=("$(printf '%-26s %s' "$current_title" "$line")")
    continue
  fi
  begin=$(now)
  status=0
  "stage_$current_name" >"$current_log" 2>&1 || status=$?
  elapsed=$(awk -v a="$begin" -v b="$(now)" 'BEGIN { print b - a }')
  if [ "$status" -eq 0 ]; then result=ok; else result=FAILED; fi
  outcome[$current_name]=$result
  line=$(printf '%-7s %9s   %s' "$result" "$(seconds "$elapsed")" "$stage_detail")
  echo "$line" | clip
  results+=("$(printf '%-26s %s' "$current_title" "$line")")
  if [ "$status" -ne 0 ]; then
    failed_stages+=("$current_name")
    [ -z "$stage_timeouts" ] || timed_out+=("$current_name|$stage_timeouts")
    echo
    echo "---- $current_title failed; the end of $current_log:"
    failure_excerpt "$current_log" | clip
    echo "----"
    echo
  fi
done

total=$(awk -v a="$started" -v b="$(now)" 'BEGIN { print b - a }')
echo
echo "==== summary: $(seconds "$total") on $jobs cores; logs in $logs"
printf '  %s\n' "${results[@]}" | clip
if ((${#skips[@]})); then
  echo "Skipped (${#skips[@]}):"
  printf '  %s\n' "${skips[@]}" | clip
else
  echo "Skipped: nothing"
fi
if ((${#failed_stages[@]})); then
  names=""
  for name in "${failed_stages[@]}"; do names+="${names:+, }${title_of[$name]}"; done
  echo "FAILED: $names"
  more=$((patience > 1 ? patience * 2 : 4))
  for entry in "${timed_out[@]}"; do
    name=${entry%|*}
    echo "${title_of[$name]} failed only by timeouts (tests past their time limit: ${entry#*|})," \
      "as a loaded machine may make them: MERVANTIC_TEST_PATIENCE=$more MERVANTIC_STAGES=\"$name\"" \
      "tools/test.sh gives every deadline and time limit of the tests $more times as long"
  done
  echo "To run one stage again: MERVANTIC_STAGES=\"${failed_stages[0]}\" tools/test.sh" \
    "(names: ${failed_stages[*]}; its log: $logs/${failed_stages[0]}.log)"
  exit 1
fi
if ((skipped_stages)); then
  echo "passed: every stage that could run; $skipped_stages skipped (named above)"
else
  echo "all tests passed"
fi
