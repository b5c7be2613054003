#!/usr/bin/env bash
# Fails when a folder includes one it may not. The folders are layers, lowest
# first: base; number (the numeric text conversion) and keys (key input and
# decoding), side by side, each on base alone; console; runtime; app. A folder
# includes only itself and the layers below it. The tests beside the code keep to
# their folder's floor too; tests/, fuzz/ and bench/ sit above them all.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
layers=(base number keys console runtime app)
declare -A may_include=(
  [base]="base"
  [number]="base number"
  [keys]="base keys"
  [console]="base number keys console"
  [runtime]="base number keys console runtime"
  [app]="base number keys console runtime app"
)
status=0
for folder in "${layers[@]}"; do
  for other in "${layers[@]}"; do
    [[ " ${may_include[$folder]} " == *" $other "* ]] && continue
    if hits=$(grep -Hn -E "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$other/" \
        "$root/$folder"/*.h "$root/$folder"/*.cc 2>/dev/null); then
      printf '%s includes %s, which it may not (it may include: %s):\n%s\n' \
        "$folder/" "$other/" "${may_include[$folder]}" "${hits//$root\//}" >&2
      status=1
    fi
  done
done
[ "$status" -eq 0 ] &&
  echo "layers: base -> number, keys (side by side) -> console -> runtime -> app, no include runs back up or across"
exit "$status"
