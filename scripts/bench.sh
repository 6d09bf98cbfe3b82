#!/usr/bin/env bash
# Installs what is needed, builds the engine's benchmarks in a Release build and runs them: the
# page census, run-length decoding, the data road (every row of every relation read and turned
# into text) and the repair program's diagnose list, each against a plain sequential read of the
# same file. The real files come from the
# test data folder (../shared/testdata, or TOLVENIK_TESTDATA); the large synthetic file (1 GiB,
# TOLVENIK_BENCH_SYNTH_MIB sets another size) is written to the temporary folder and removed after.
# The log viewer is measured on a 200 MB log written the same way (TOLVENIK_BENCH_LOG_MIB). The
# client wrapper's prepared inserts are measured against the bare client API over a private
# Firebird 3 server (scripts/fb3-server.sh, random passwords, stopped on every way out) and into a
# local file without a server. The export of rows into a target on that server is measured against
# a bare insert loop of the same values and against the server's restore of the same rows.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-bench -j "$(nproc)"
source scripts/lib.sh
TOLVENIK_FB_PASSWORD=$(random_password)
TOLVENIK_FB_PASSWORD2=$(random_password)
export TOLVENIK_FB_PASSWORD TOLVENIK_FB_PASSWORD2 TOLVENIK_FB_USER=SYSDBA TOLVENIK_FB_HOST=127.0.0.1
fb_folder=$(mktemp -d /tmp/tolvenik-fb3-bench-XXXXXX)
stop_server() {
  bash scripts/fb3-server.sh stop "$fb_folder" || true
  rm -rf "$fb_folder"
}
trap stop_server EXIT
bash scripts/fb3-server.sh start "$fb_folder"
TOLVENIK_FB_PORT=$(<"$fb_folder/port")
export TOLVENIK_FB_PORT TOLVENIK_FB_DATA=$fb_folder/data

for program in census_bench rle_bench data_road_bench diagnose_bench log_viewer_bench open_window_bench fbclient_bench export_bench; do
  echo "== $program"
  build-bench/bench/$program
done
