# Shared by every script that runs the program (lib/faults.sh sources it for the
# fault scripts): each run has a deadline of its own, so that a run that hangs costs
# one deadline, named, and not ctest's time limit for the whole script. Source it.

# Deadlines are generous, for a loaded machine; MERVANTIC_TEST_PATIENCE multiplies them.
patience=${MERVANTIC_TEST_PATIENCE:-1}
if ! [[ $patience =~ ^[1-9][0-9]*$ ]]; then
  echo "FAIL: MERVANTIC_TEST_PATIENCE is '$patience', not a whole number of 1 or more"
  exit 1
fi
# shellcheck disable=SC2034  # also for the scripts that wait on their own
run_deadline=$((60 * patience))
# The script's own standard output, for the word on a run past its deadline: the
# run's own output is redirected.
exec {deadline_report}>&1

# within NAME DIR COMMAND...: runs COMMAND in DIR and sets status to its exit status
# (128 + N when signal N ended it); the redirections given to `within` are the
# command's. A run still going after run_deadline seconds is ended: timeout sends
# SIGTERM to that one process, by its id (--foreground: no process group is
# signalled), and SIGKILL 10 s later if it is still there. It is named, and the
# script ends at once, failed.
within() {
  local name=$1 dir=$2 started=$SECONDS
  shift 2
  status=0
  (cd "$dir" && exec timeout --foreground --kill-after=10 "$run_deadline" "$@" {deadline_report}>&-) ||
    status=$?
  # timeout's own statuses, 124 (ended by SIGTERM) and 137 (by SIGKILL), once the
  # deadline has passed: a run that ends by itself with either does so sooner.
  if { ((status == 124)) || ((status == 137)); } && ((SECONDS - started >= run_deadline)); then
    echo "FAIL: $name: still running after $run_deadline s (load $(cut -d' ' -f1-3 /proc/loadavg)), ended;" \
      "MERVANTIC_TEST_PATIENCE multiplies the deadline" >&"$deadline_report"
    exit 1
  fi
}
