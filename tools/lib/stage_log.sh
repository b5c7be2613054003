# shellcheck shell=bash
# What the test command shows of a failed stage's log.

# failure_excerpt LOG: the part of LOG that says why the stage failed: ctest's
# failing tests (their own output, then ctest's list of them), else ninja's first
# failed step and what the compiler said, else the log's last 60 lines. No command
# here stops reading a pipe before its end: the writer it cut off (SIGPIPE) would,
# under `set -o pipefail`, make the excerpt fail, and the test command with it.
failure_excerpt() {
  local log=$1
  if grep -q '^The following tests FAILED:' "$log"; then
    awk '/ Start +[0-9]+: / || / Passed +[0-9.]+ sec$/ { show = 0; next }
         /\*\*\*(Failed|Exception|Timeout)/ { show = 1 }
         /^[0-9]+% tests passed/ { exit }
         show' "$log" | tail -n 150
    sed -n '/^The following tests FAILED:/,$p' "$log"
  elif grep -q '^FAILED: ' "$log"; then
    awk '/^FAILED: / { show = 1 } show && shown++ < 80' "$log"
  else
    tail -n 60 "$log"
  fi
}
