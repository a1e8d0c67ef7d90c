#!/usr/bin/env bash
# Sets up, builds and runs the viewer. Without a display it runs the viewer
# under a private Xvfb for a few seconds, closes the console, saves a
# screenshot of the scene and quits it.
#
# With an elevation file (any raster veln-import reads, or a heightmap .raw
# of ours) it first imports it into build/run/ and starts the viewer on it:
# the importer's start script runs after autoexec.csf.
# Usage: run.sh [ELEVATION_FILE]
set -euo pipefail
input=""
if [ $# -gt 0 ]; then
  if [ ! -e "$1" ]; then
    echo "run.sh: $1: no such file" >&2
    exit 1
  fi
  input="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
fi
cd "$(dirname "$0")"
root="$(pwd)"
bash scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVELN_BUILD_TESTS=OFF -DVELN_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
rundir="$root/build/run"
bash scripts/prepare_rundir.sh build/release "$rundir"

viewer_args=()
if [ -n "$input" ]; then
  name="$(bash scripts/import_into_rundir.sh build/release/tools/import/veln-import "$rundir" "$input")"
  viewer_args=("$name.csf")
fi
cd "$rundir"

if [ -n "${DISPLAY:-}" ]; then
  exec "$root/build/release/VelnFramework" "${viewer_args[@]}"
fi

shot="$rundir/screenshot.png"
status=0
bash "$root/scripts/capture.sh" "$root/build/release/VelnFramework" "$rundir" "$shot" "${VELN_RUN_SECONDS:-6}" \
  "${viewer_args[@]}" || status=$?
echo "Screenshot: $shot"
exit "$status"
