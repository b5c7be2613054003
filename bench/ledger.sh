#!/usr/bin/env bash
# The ledger of the speed tricks: for each trick, the instructions of one whole
# normal run with it and with the plain rule it is tested against, and those of
# a run whose answer is 1 MiB long. Run by hand; it is not a test.
#
#   bench/ledger.sh [--source DIR] [--patches DIR] [--write] [--jobs N]
#
# Each trick has a patch in bench/ledger/ (NAME.patch) that puts the plain rule
# in its place; its first line, "Trick: ...", says what it is. The source tree
# (default: this one; --source another, such as an older version unpacked) is
# copied to a scratch directory, once as it is and once for each patch with the
# patch applied, and each copy is built as the static release program
# (-DMERVANTIC_STATIC=ON, Release). Each program then makes the normal run of
# bench/whole_run.sh under callgrind: a fresh copy of sample/system.dat, the
# answer "1500\r" from a file, standard output a file, the environment
# env -i PATH=/usr/bin:/bin LANG=C. Every build must write the same output and
# store the same total; the count is callgrind's total Ir, which for a static
# program in that environment is the same from run to run. bench/floor.c, built
# as whole_run.sh builds it, gives the floor. The long run is whole_run.sh's
# "1 MiB answer" (a million digits and CR, read from a file), where what each
# key costs shows; every build must write what the unchanged one writes there.
#
# --write puts the table into bench/README.md, between its ledger markers.

set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
source_dir=$src
patches=$src/bench/ledger
write=0
jobs=6
while (( $# > 0 )); do
  case $1 in
    --source) source_dir=$(cd "$2" && pwd); shift 2 ;;
    --patches) patches=$(cd "$2" && pwd); shift 2 ;;
    --write) write=1; shift ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
for tool in cc cmake valgrind patch; do
  command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/mervantic-ledger.XXXXXX")
trap 'rm -rf "$work"' EXIT

# copy NAME: the source tree without its build trees, in $work/NAME/src.
copy() {
  mkdir -p "$work/$1/src"
  (cd "$source_dir" && tar -c --exclude='./build*' --exclude=./.git .) | tar -x -C "$work/$1/src"
}
# build NAME: the static release program of $work/NAME/src.
build() {
  local generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  if ! cmake -S "$work/$1/src" -B "$work/$1/build" "${generator[@]}" -DMERVANTIC_TESTS=OFF \
        -DMERVANTIC_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Release -DMERVANTIC_STATIC=ON \
        >"$work/$1/build.log" 2>&1 ||
     ! cmake --build "$work/$1/build" --target mervantic -j "$jobs" >>"$work/$1/build.log" 2>&1; then
    echo "$1: the build failed:" >&2; tail -n 30 "$work/$1/build.log" >&2; exit 1
  fi
}

printf '1500\r' >"$work/answer"
python3 -c 'import sys; sys.stdout.write("1" * (1 << 20) + "\r")' >"$work/answer.mib"
expected=$'\r\nMervantic v1.00\r\n\r\nOld system total: 1234 \r\nNew system total: 1500\r\nNew total confirmed at: 1500 \r\n'
# count PROGRAM: the instructions of one normal run, after checking what it did.
count() {
  local run=$work/run
  rm -rf "$run"; mkdir "$run"; cp "$src/sample/system.dat" "$run/system.dat"
  (cd "$run" && env -i PATH=/usr/bin:/bin LANG=C valgrind --tool=callgrind \
      --callgrind-out-file=/dev/null --log-file="$work/valgrind.log" "$1" \
      <"$work/answer" >"$work/output")
  cmp -s "$work/output" <(printf '%s' "$expected") ||
    { echo "$1 wrote other output:" >&2; od -c "$work/output" >&2; exit 1; }
  [[ "$(od -An -tx1 -j3 -N4 "$run/system.dat" | tr -d ' \n')" == dc050000 ]] ||
    { echo "$1 did not store 1500" >&2; exit 1; }
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/valgrind.log"
}
# count_long NAME PROGRAM: the instructions of the run with the 1 MiB answer; its
# output must be that of the unchanged program (NAME base).
count_long() {
  local run=$work/run
  rm -rf "$run"; mkdir "$run"; cp "$src/sample/system.dat" "$run/system.dat"
  (cd "$run" && env -i PATH=/usr/bin:/bin LANG=C valgrind --tool=callgrind \
      --callgrind-out-file=/dev/null --log-file="$work/valgrind.log" "$2" \
      <"$work/answer.mib" >"$work/output.$1") || true
  [[ "$1" == base ]] || cmp -s "$work/output.$1" "$work/output.base" ||
    { echo "$2 wrote other output than the unchanged program for the long answer" >&2; exit 1; }
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/valgrind.log"
}

# The floor, static as the program is.
cc -O2 -ffunction-sections -fdata-sections -Wl,--gc-sections -Wl,-O1 -static \
   -o "$work/floor" "$src/bench/floor.c"
floor=$(count "$work/floor")

echo "building the program as it is" >&2
copy base
build base
with=$(count "$work/base/build/mervantic")
with_long=$(count_long base "$work/base/build/mervantic")

rows=()
for patch_file in "$patches"/*.patch; do
  [[ -e "$patch_file" ]] || continue
  name=$(basename "$patch_file" .patch)
  trick=$(sed -n '1s/^Trick: //p' "$patch_file")
  echo "building without $name" >&2
  copy "$name"
  patch -s -p1 -d "$work/$name/src" <"$patch_file" ||
    { echo "$name.patch does not apply to $source_dir" >&2; exit 1; }
  build "$name"
  without=$(count "$work/$name/build/mervantic")
  without_long=$(count_long "$name" "$work/$name/build/mervantic")
  rows+=("$(awk -v n="$name" -v t="$trick" -v w="$with" -v p="$without" \
      -v wl="$with_long" -v pl="$without_long" 'BEGIN {
    printf "| %s | %s | %d | %+d | %+.1f %% | %+.1f %% |", n, t, p, p - w, 100 * (p - w) / w,
      100 * (pl - wl) / wl }')")
done

table=$(
  echo "Normal run of the static release program: $with instructions; the floor" \
       "(bench/floor.c, static): $floor; ratio $(awk -v a="$with" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')." \
       "The run with the 1 MiB answer: $with_long."
  echo
  echo "| patch | the trick, and the plain rule in its place | normal run with the plain rule | plain rule minus trick | of the run | of the 1 MiB run |"
  echo "|---|---|---:|---:|---:|---:|"
  for row in "${rows[@]}"; do echo "$row"; done
)
echo "$table"

if (( write )); then
  readme=$src/bench/README.md
  if ! grep -q '^<!-- ledger:begin -->$' "$readme" || ! grep -q '^<!-- ledger:end -->$' "$readme"; then
    echo "$readme has no ledger markers" >&2; exit 1
  fi
  printf '%s\n' "$table" >"$work/table"
  awk -v table="$work/table" '
    /^<!-- ledger:end -->$/ { while ((getline line < table) > 0) print line; skip = 0 }
    !skip { print }
    /^<!-- ledger:begin -->$/ { skip = 1 }' "$readme" >"$work/readme"
  cp "$work/readme" "$readme"
  echo "written to $readme" >&2
fi
