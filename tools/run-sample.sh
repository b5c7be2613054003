#!/usr/bin/env bash
# Builds mervantic and runs it on a scratch copy of the bundled sample data file
# (sample/system.dat: 408 bytes, total 1234), so the sample itself never changes.
# Arguments are passed to the program (try /ver). What the script itself says goes
# to standard error, so standard output is the program's alone.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MERVANTIC_BUILD_ROOT:-$root/build}/release
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v g++ >/dev/null || missing+=(g++)
if ((${#missing[@]})); then
  install=(apt-get install -y --no-install-recommends "${missing[@]}")
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing: ${missing[*]}; to install, as root: ${install[*]}" >&2
    exit 1
  fi
  echo "installing ${missing[*]} ..." >&2
  log=$(mktemp)
  if ! { apt-get update -q && DEBIAN_FRONTEND=noninteractive "${install[@]}" -q; } >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    rm -f "$log"
    echo "could not install ${missing[*]} (${install[*]})" >&2
    exit 1
  fi
  rm -f "$log"
fi
echo "building mervantic (the first build takes a minute) ..." >&2
log=$(mktemp)
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMERVANTIC_TESTS=OFF \
         -DMERVANTIC_BENCHMARKS=OFF && ninja -C "$build" mervantic; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "the build failed" >&2
  exit 1
fi
rm -f "$log"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root/sample/system.dat" "$scratch/system.dat"
cd "$scratch"
if [ -t 0 ]; then
  echo "running it on a scratch copy of sample/system.dat (total 1234)." >&2
  echo "At the prompt type a new total and press Enter; Ctrl+C leaves without a change." >&2
fi
status=0
"$build/mervantic" "$@" || status=$?
printf '\n(exit status %d; bytes 3 to 6 of the scratch copy now: %s)\n' "$status" \
  "$(od -An -tx1 -j3 -N4 system.dat)" >&2
exit "$status"
