#!/usr/bin/env bash
# MERVANTIC_TEST_PATIENCE reaches ctest's time limits, read each time ctest runs:
# every test of the configured build has a TIMEOUT of its kind, a factor set for
# one run of ctest multiplies each, the next run without it has them as they were,
# and a factor that is no whole number stops ctest with the reason.
#
# ctest itself writes under the directory it tests (Testing/): this one reads the
# build's test files from a copy of their tree in a scratch directory (they include
# the rest by absolute names), so the ctest running this test is left alone.
#
# Environment (set by ctest): MERVANTIC_BUILD_DIR, the configured build.
# Exit status: 0 passed, 1 failed, 77 skipped.
set -uo pipefail
# shellcheck source=lib/deadline.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/deadline.sh"

skip() { echo "skipped: $*"; exit 77; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

build=${MERVANTIC_BUILD_DIR:?MERVANTIC_BUILD_DIR names the configured build}
command -v ctest >/dev/null || skip "ctest is not installed"
[[ -f "$build/CTestTestfile.cmake" ]] || skip "$build holds no test files"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
(cd "$build" && find . -name CTestTestfile.cmake -exec cp --parents {} "$scratch" \;)

# timeouts FACTOR: "NAME SECONDS" for each test (SECONDS "none" without a TIMEOUT),
# with MERVANTIC_TEST_PATIENCE=FACTOR (empty: unset). ctest's listing names a test,
# then its properties, each a name followed by its value.
timeouts() {
  local factor=$1
  (if [[ -n "$factor" ]]; then export MERVANTIC_TEST_PATIENCE=$factor; else unset MERVANTIC_TEST_PATIENCE; fi
   exec timeout "$run_deadline" ctest --test-dir "$scratch" --show-only=json-v1) |
    awk '
      /"name" : / { name = $0; sub(/^[^"]*"name" : "/, "", name); sub(/",?$/, "", name); next }
      /"properties" : / && name != "" { test = name; tests[++count] = test; name = ""; next }
      /"value" : / && name == "TIMEOUT" { value = $0; sub(/^[^:]*: /, "", value); timeout[test] = value + 0 }
      { name = "" }
      END { for (i = 1; i <= count; i++) print tests[i], (tests[i] in timeout ? timeout[tests[i]] : "none") }'
}

timeouts "" >"$scratch/configured"
count=$(wc -l <"$scratch/configured")
((count > 0)) || fail "ctest lists no test in $build"
awk '$2 == "none" || $2 <= 0 { print "FAIL: " $1 " has no time limit of its own" }' "$scratch/configured" |
  grep . && failures=$((failures + 1))

timeouts 3 >"$scratch/patient"
awk 'NR == FNR { want[$1] = $2 * 3; next }
     !($1 in want) { print "FAIL: " $1 " is listed only with the factor"; next }
     $2 != want[$1] { print "FAIL: " $1 ": " $2 " s with MERVANTIC_TEST_PATIENCE=3, not " want[$1] }
     { seen[$1] = 1 }
     END { for (name in want) if (!(name in seen)) print "FAIL: " name " is not listed with the factor" }' \
  "$scratch/configured" "$scratch/patient" | grep . && failures=$((failures + 1))

timeouts 1 >"$scratch/again"
cmp -s "$scratch/configured" "$scratch/again" ||
  fail "with MERVANTIC_TEST_PATIENCE=1 after a run with 3, the limits differ from the configured ones"

for factor in 1.5 0 x; do
  if output=$(MERVANTIC_TEST_PATIENCE=$factor timeout "$run_deadline" ctest --test-dir "$scratch" -N 2>&1); then
    fail "MERVANTIC_TEST_PATIENCE=$factor: ctest went on"
  elif [[ "$output" != *"MERVANTIC_TEST_PATIENCE is '$factor', not a whole number of 1 or more"* ]]; then
    fail "MERVANTIC_TEST_PATIENCE=$factor: ctest did not say why it stopped: $output"
  fi
done

echo "time limits: $count tests, each times MERVANTIC_TEST_PATIENCE (here ${MERVANTIC_TEST_PATIENCE:-unset}); $failures failed"
[[ "$failures" == 0 ]]
