#!/usr/bin/env bash
# Builds mervantic and runs it on a scratch copy of the bundled sample data file
# (sample/system.dat: 408 bytes, total 1234), so the sample itself never changes.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MERVANTIC_BUILD_ROOT:-$root/build}/release
if ! command -v cmake >/dev/null || ! command -v g++ >/dev/null || ! command -v ninja >/dev/null; then
  [ "$(id -u)" -eq 0 ] || { echo "needs cmake, ninja-build and g++ (run as root to install)" >&2; exit 1; }
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q cmake ninja-build g++
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMERVANTIC_TESTS=OFF \
  -DMERVANTIC_BENCHMARKS=OFF >/dev/null
ninja -C "$build" mervantic >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$root/sample/system.dat" "$scratch/system.dat"
cd "$scratch"
status=0
"$build/mervantic" "$@" || status=$?
printf '\n(bytes 3 to 6 of the scratch copy now: %s)\n' "$(od -An -tx1 -j3 -N4 system.dat)"
exit "$status"
