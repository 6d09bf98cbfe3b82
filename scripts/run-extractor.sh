#!/usr/bin/env bash
# Installs what is needed, builds the extractor and starts it. Arguments go to the program (one
# database file name opens that database). Without a display the program runs on a virtual one
# (Xvfb), so the command also works on a machine without a desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-app -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVENIK_BUILD_TESTS=OFF
cmake --build build-app -j "$(nproc)" --target OVExtractor
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" build-app/extractor/OVExtractor "$@"
fi
exec build-app/extractor/OVExtractor "$@"
