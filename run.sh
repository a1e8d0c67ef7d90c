#!/usr/bin/env bash
# Sets up, builds and runs the viewer. Without a display it runs the viewer
# under a private Xvfb for a few seconds, closes the console, saves a
# screenshot of the scene and quits it.
set -euo pipefail
cd "$(dirname "$0")"
root="$(pwd)"
bash scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVELN_BUILD_TESTS=OFF -DVELN_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
rundir="$root/build/run"
bash scripts/prepare_rundir.sh build/release "$rundir"
cd "$rundir"

if [ -n "${DISPLAY:-}" ]; then
  exec "$root/build/release/VelnFramework"
fi

shot="$rundir/screenshot.png"
status=0
bash "$root/scripts/capture.sh" "$root/build/release/VelnFramework" "$rundir" "$shot" || status=$?
echo "Screenshot: $shot"
exit "$status"
