#!/usr/bin/env bash
# Fails when a folder includes one above it. The folders are layers, lowest
# first: base -> console -> runtime -> app. The tests beside the code keep to
# their folder's floor too; tests/, fuzz/ and bench/ sit above them all.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
layers=(base console runtime app)
status=0
for ((i = 0; i < ${#layers[@]}; i++)); do
  folder=${layers[i]}
  for ((j = i + 1; j < ${#layers[@]}; j++)); do
    higher=${layers[j]}
    if hits=$(grep -Hn -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$higher/" \
        "$root/$folder"/*.h "$root/$folder"/*.cc 2>/dev/null); then
      printf '%s includes %s, a higher layer:\n%s\n' "$folder/" "$higher/" "${hits//$root\//}" >&2
      status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "layers: base -> console -> runtime -> app, no include runs back up"
exit "$status"
