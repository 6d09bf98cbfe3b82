#!/usr/bin/env bash
# Compares what two builds of the engine read from every real database file: builds the dump tool
# (tests/tools/relation_dump.cpp, taken from the working tree) against the engine of a revision and
# against the engine of the working tree, dumps every file of the test data folder with both, and
# shows where they differ. The dumps stay in the output folder for a closer look.
#
#   bash scripts/compare-dumps.sh <revision> [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rev=${1:?usage: compare-dumps.sh <revision> [output folder]}
out=${2:-$(mktemp -d)}
data=${TOLVENIK_TESTDATA:-$root/../shared/testdata}
[ -d "$data" ] || { echo "test data not found: $data"; exit 1; }
jobs=$(nproc)

# build_dump <source tree> <build folder>: the engine of the tree, then the dump tool over it.
build_dump() {
  local tree=$1 build=$2
  cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVENIK_BUILD_TESTS=OFF \
    -DTOLVENIK_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --target tolvenik_engine -j "$jobs" >/dev/null
  local includes=()
  while IFS= read -r d; do includes+=("-I$d"); done < <(find "$tree/engine" -type d)
  g++ -std=c++20 -O2 "${includes[@]}" "$root/tests/tools/relation_dump.cpp" \
    "$build/engine/libtolvenik_engine.a" -lpugixml -o "$build/relation_dump"
}

rm -rf "$out/build-before" "$out/build-after"
worktree=$(mktemp -d)
trap 'git -C "$root" worktree remove --force "$worktree" >/dev/null 2>&1 || true' EXIT
git worktree add --detach "$worktree" "$rev" >/dev/null 2>&1
echo "building the engine of $rev"
build_dump "$worktree" "$out/build-before"
echo "building the engine of the working tree"
build_dump "$root" "$out/build-after"

mkdir -p "$out/before" "$out/after"
differ=0
for f in "$data"/*.fdb "$data"/*.gdb "$data"/*.ib; do
  [ -f "$f" ] || continue
  name=$(basename "$f")
  "$out/build-before/relation_dump" "$f" "$out/before/$name.txt"
  "$out/build-after/relation_dump" "$f" "$out/after/$name.txt"
  if cmp -s "$out/before/$name.txt" "$out/after/$name.txt"; then
    echo "same     $name ($(wc -l <"$out/after/$name.txt") lines)"
  else
    echo "DIFFERS  $name ($(diff "$out/before/$name.txt" "$out/after/$name.txt" | grep -c '^[<>]') lines differ)"
    differ=$((differ + 1))
  fi
done
echo "dumps in $out; $differ files differ"
