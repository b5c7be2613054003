# Sourced by the tests in debian/tests: a scratch directory with a copy of the
# sample, and checks of the data file's bytes.
set -eu
work=${AUTOPKGTEST_TMP:-$(mktemp -d)}
cd "$work"
sample=$OLDPWD/sample/system.dat
fail() { echo "FAIL: $*" >&2; exit 1; }
# total FILE: bytes 3 to 6 of FILE in hexadecimal.
total() { od -An -tx1 -j3 -N4 "$1" | tr -d ' \n'; }
# run ANSWER: the installed program with ANSWER as its standard input; sets status.
run() {
  status=0
  printf "$1" | mervantic >out 2>err || status=$?
}
