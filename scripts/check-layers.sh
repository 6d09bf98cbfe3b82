#!/usr/bin/env bash
# The engine's include graph runs one way: a unit includes units of its own folder and of lower
# folders only. Prints every include that runs upward and fails when there is one.
#
#   base < seams < file < pages < census < records < system < rows < jobs < (engine root: the top)
set -euo pipefail
cd "$(dirname "$0")/../engine"
layers=(base seams file pages census records system rows jobs)
rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo "${#layers[@]}"  # the engine's root: the top
}
bad=0
while IFS= read -r file; do
  dir=$(dirname "$file"); [ "$dir" = "." ] && dir=top
  own=$(rank "$dir")
  while IFS= read -r inc; do
    target=${inc%%/*}; [ "$target" = "$inc" ] && target=top
    [ "$target" = "top" ] && [ -f "$dir/$inc" ] && continue  # a unit of the same folder
    if (( $(rank "$target") > own )); then
      echo "$file includes \"$inc\": $dir may not include $target"
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)
if ((bad)); then echo "the engine's layers are crossed"; exit 1; fi
echo "the engine's includes run from higher folders to lower ones only"
