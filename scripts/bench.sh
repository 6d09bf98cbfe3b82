#!/usr/bin/env bash
# Installs what is needed, builds the engine's benchmarks in a Release build and runs them: the
# page census, run-length decoding and the data road (every row of every relation read and turned
# into text), each against a plain sequential read of the same file. The real files come from the
# test data folder (../shared/testdata, or TOLVENIK_TESTDATA); the large synthetic file (1 GiB,
# TOLVENIK_BENCH_SYNTH_MIB sets another size) is written to the temporary folder and removed after.
# The log viewer is measured on a 200 MB log written the same way (TOLVENIK_BENCH_LOG_MIB).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-bench -j "$(nproc)"
for program in census_bench rle_bench data_road_bench log_viewer_bench open_window_bench; do
  echo "== $program"
  build-bench/bench/$program
done
