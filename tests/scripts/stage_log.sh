#!/usr/bin/env bash
# What the test command shows of a failed stage's log (tools/lib/stage_log.sh), as
# it runs there, under `set -euo pipefail`: for a failed compile, a failed test and
# anything else, the part that says why, and a status of 0 however long the log.
#
# Environment (set by ctest): MERVANTIC_SOURCE_DIR (else found from this script).
# Exit status: 0 passed, 1 failed.
set -uo pipefail

src=${MERVANTIC_SOURCE_DIR:-$(cd "$(dirname "$0")/../.." && pwd)}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# excerpt NAME: the excerpt of $scratch/NAME.log in $scratch/NAME.out, run as the
# test command runs it; its status, which must be 0, checked here.
excerpt() {
  local status=0
  bash -c 'set -euo pipefail; source "$1"; failure_excerpt "$2" | cut -c 1-200' \
    excerpt "$src/tools/lib/stage_log.sh" "$scratch/$1.log" >"$scratch/$1.out" 2>&1 || status=$?
  [[ $status == 0 ]] || fail "$1: the excerpt ended with status $status: $(tail -n 3 "$scratch/$1.out")"
}

# A compile that failed early in a long log (a cross build's, say): ninja's first
# failed step, the compiler's words after it, at most 80 lines. Far more than a
# pipe holds follows it.
{
  for i in $(seq 20); do echo "[$i/900] Building CXX object step$i.o"; done
  echo "FAILED: googletest/CMakeFiles/gtest.dir/src/gtest-all.cc.o"
  echo "g++: fatal error: Killed signal terminated program cc1plus"
  for i in $(seq 20000); do echo "-- target $i: configure, build and the rest of a long log"; done
} >"$scratch/compile.log"
excerpt compile
[[ $(head -n 1 "$scratch/compile.out") == "FAILED: googletest/CMakeFiles/gtest.dir/src/gtest-all.cc.o" ]] ||
  fail "compile: does not start at the failed step: $(head -n 1 "$scratch/compile.out")"
grep -q 'Killed signal terminated program cc1plus' "$scratch/compile.out" || fail "compile: the compiler's words are missing"
lines=$(wc -l <"$scratch/compile.out")
[[ $lines == 80 ]] || fail "compile: $lines lines, not 80"

# A failed test among passing ones: its own output and ctest's list, not the others'.
cat >"$scratch/tests.log" <<'LOG'
      Start  1: Good.One
 1/3 Test  #1: Good.One .........................   Passed    0.01 sec
      Start  2: Bad.One
 2/3 Test  #2: Bad.One ..........................***Failed    0.02 sec
expected 1500, got 1234
      Start  3: Good.Two
 3/3 Test  #3: Good.Two .........................   Passed    0.01 sec
passing test's chatter

67% tests passed, 1 tests failed out of 3

The following tests FAILED:
	  2 - Bad.One (Failed)
LOG
excerpt tests
grep -q 'expected 1500, got 1234' "$scratch/tests.out" || fail "tests: the failed test's output is missing"
grep -q '2 - Bad.One (Failed)' "$scratch/tests.out" || fail "tests: ctest's list is missing"
! grep -q "passing test's chatter" "$scratch/tests.out" || fail "tests: a passing test's output is shown"

# Anything else: the log's end.
seq 100000 >"$scratch/other.log"
excerpt other
[[ $(head -n 1 "$scratch/other.out") == 99941 && $(wc -l <"$scratch/other.out") == 60 ]] ||
  fail "other: not the last 60 lines"

echo "failure excerpts: $failures failed"
[[ "$failures" == 0 ]]
