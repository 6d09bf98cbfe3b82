#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: once in a plain build with warnings as
# errors, once with AddressSanitizer and UndefinedBehaviorSanitizer. The server tests talk to a
# private Firebird 3 server that runs for the whole script and is stopped on every way out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

source scripts/lib.sh

# The private server in a fresh folder; the trap stops it and removes the folder whether the script
# ends, a test fails or the script is interrupted.
TOLVENIK_FB_PASSWORD=$(random_password)
TOLVENIK_FB_PASSWORD2=$(random_password)
export TOLVENIK_FB_PASSWORD TOLVENIK_FB_PASSWORD2
export TOLVENIK_FB_USER=SYSDBA
export TOLVENIK_FB_USER2=${TOLVENIK_FB_USER2:-TOLVENIK_PLAIN}
export TOLVENIK_FB_SCRIPT=$PWD/scripts/fb3-server.sh
fb_folder=$(mktemp -d /tmp/tolvenik-fb3-XXXXXX)
accept_pid=""
asan_build_pid=""
stop_server() {
  # A sanitizer build still going (the plain build's tests failed) ends first.
  if [[ -n "$asan_build_pid" ]]; then
    kill "$asan_build_pid" 2>/dev/null || true
    wait "$asan_build_pid" 2>/dev/null || true
  fi
  # An acceptance run still going ends first (its own trap closes its display and program).
  if [[ -n "$accept_pid" ]]; then
    kill "$accept_pid" 2>/dev/null || true
    wait "$accept_pid" 2>/dev/null || true
  fi
  bash "$TOLVENIK_FB_SCRIPT" stop "$fb_folder" || true
  rm -rf "$fb_folder"
}
trap stop_server EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
bash "$TOLVENIK_FB_SCRIPT" start "$fb_folder"
export TOLVENIK_FB_HOST=127.0.0.1
TOLVENIK_FB_PORT=$(<"$fb_folder/port")
export TOLVENIK_FB_PORT
export TOLVENIK_FB_DATA=$fb_folder/data
# Under this script a server test that finds no server fails instead of skipping.
export TOLVENIK_FB_REQUIRED=1

# How many server tests a build holds (cases, or whole programs in the sanitizer build): there must
# be some, and all of them ran once ctest passed.
report_server_tests() {
  local count
  count=$(ctest --test-dir "$1" -L server -N | sed -n 's/^Total Tests: *//p')
  ((count > 0)) || {
    echo "no server tests in $1" >&2
    exit 1
  }
  echo "server tests ($1): $count run"
}

# Line tables only (-g1): backtraces keep their files and lines, and the build takes about half the
# time that full debug information costs. -O1: the optimiser's warnings and the tests' speed stay,
# at a fifth less compile time than -O2 (the benchmarks build apart, in Release).
# The benchmarks are built and run by scripts/bench.sh, not here.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DTOLVENIK_WERROR=ON -DTOLVENIK_BUILD_BENCH=OFF
cmake --build build -j "$jobs"

# The sanitizer build compiles beside the plain build's tests, which leave the processor idle while
# they wait for the server and for windows; it gives them the processor first (nice). It builds the
# test programs only (the programs themselves run from the plain build), and its output comes after
# the tests'.
# The sanitizer build runs each test program once as a whole (a program start under the sanitizers
# costs more than most single tests); the plain build runs and names every case on its own.
# Line tables only here too: the sanitizers' reports keep their files and lines.
mkdir -p build-asan
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DTOLVENIK_WERROR=ON \
  -DTOLVENIK_SANITIZE=ON -DTOLVENIK_BUILD_BENCH=OFF -DTOLVENIK_TESTS_PER_PROGRAM=ON -DTOLVENIK_BUILD_PROGRAMS=OFF \
  >build-asan/configure.log
nice -n 10 cmake --build build-asan -j "$jobs" >build-asan/build.log 2>&1 &
asan_build_pid=$!

ctest --test-dir build --output-on-failure --timeout 900 -j "$jobs"
report_server_tests build

# The extractor's acceptance run (scripts/acceptance.sh) on the plain build's program and this server.
# It spends most of its time waiting for windows, so it runs beside the sanitizer build, which gives
# it the processor first (nice); its output comes at the end.
ACCEPT_BUILD_DIR=build bash scripts/acceptance.sh >build/acceptance.log 2>&1 &
accept_pid=$!

asan_build_status=0
wait "$asan_build_pid" || asan_build_status=$?
asan_build_pid=""
cat build-asan/configure.log build-asan/build.log
((asan_build_status == 0)) || {
  echo "the sanitizer build failed (status $asan_build_status)" >&2
  exit 1
}
nice -n 10 ctest --test-dir build-asan --output-on-failure --timeout 900 -j "$jobs"
report_server_tests build-asan

accept_status=0
wait "$accept_pid" || accept_status=$?
accept_pid=""
cat build/acceptance.log
((accept_status == 0)) || {
  echo "the acceptance run failed (status $accept_status); its log: build/acceptance.log" >&2
  exit 1
}
