#!/usr/bin/env bash
# The sample runs that README.md and the manual page show are what the program
# writes: a run on the sample record (total 1234) answered with 1500, line for line.
# The lines that end with a blank (each number is followed by one) cannot show it
# there, as trailing blanks do not survive an editor or the formatter: each such
# line must also be stated with its blank, quoted, so that a reader who greps for
# it as the document gives it finds it.
set -uo pipefail
# shellcheck source=lib/faults.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib/faults.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
make_records "$scratch"
mkdir "$scratch/dir"
cp "$scratch/original" "$scratch/dir/SYSTEM.DAT"
within "the sample run" "$scratch/dir" "$binary" <"$scratch/answer" >"$scratch/run" 2>/dev/null
[ "$status" = 0 ] || fail "the sample run ended with status $status"
mapfile -t run < <(tr -d '\r' <"$scratch/run")

# check_sample NAME SAMPLE DOC QUOTE...: SAMPLE's lines are the run's but for the
# blank at their ends, and each line of the run that ends with a blank stands whole
# in DOC between two of one QUOTE.
check_sample() {
  local name=$1 sample=$2 doc=$3
  shift 3
  mapfile -t shown <"$sample"
  # Empty lines after the sample are not part of it.
  while ((${#shown[@]} > 0)) && [ -z "${shown[-1]}" ]; do unset 'shown[-1]'; done
  [ "${#shown[@]}" = "${#run[@]}" ] ||
    fail "$name: the sample has ${#shown[@]} lines, the run ${#run[@]}"
  local i line quote found
  for ((i = 0; i < ${#run[@]}; i++)); do
    line=${run[i]}
    [ "${shown[i]:-}" = "${line%" "}" ] ||
      fail "$name: line $((i + 1)) of the sample is '${shown[i]:-}', the run's '$line'"
    [ "$line" = "${line%" "}" ] && continue
    found=no
    for quote in "$@"; do
      grep -F -q -- "$quote$line$quote" "$doc" && found=yes
    done
    [ "$found" = yes ] || fail "$name: the line '$line' with its blank is stated nowhere"
  done
}

# README.md: the indented block after the command that starts the program, up to
# the next command.
sed -n '/^    \$ cd .* && mervantic$/,/^    \$ printf/{/^    \$ /d;s/^    //;p}' \
  "$source_dir/README.md" >"$scratch/readme"
check_sample "README.md" "$scratch/readme" "$source_dir/README.md" '`'

# The manual page: the example after "A run in which the file holds 1234", its
# roff escapes for a minus sign and a backslash undone.
sed -n '/^A run in which the file holds 1234/,/^\.EE/p' "$source_dir/doc/mervantic.1" |
  sed -n '/^\.EX$/,/^\.EE$/{/^\.E[XE]$/d;s/\\-/-/g;s/\\e/\\/g;p}' >"$scratch/manual"
check_sample "the manual page" "$scratch/manual" "$source_dir/doc/mervantic.1" '\(dq' '"'

echo "sample transcripts: README.md and the manual page checked, $failures failed"
[ "$failures" = 0 ]
