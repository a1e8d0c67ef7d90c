#!/usr/bin/env bash
# Sets up, builds and runs the viewer. Without a display it runs the viewer
# under a private Xvfb for a few seconds, saves a screenshot and quits it.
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

source "$root/scripts/xvfb.sh"
start_private_xvfb
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
"$root/build/release/VelnFramework" > "$rundir/stdout.log" 2>&1 &
viewer=$!
sleep "${VELN_RUN_SECONDS:-6}"
shot="$rundir/screenshot.png"
window=$(timeout 10 xdotool search --sync --onlyvisible --pid "$viewer" 2>/dev/null | head -n 1 || true)
import -window "${window:-root}" "$shot"
if [ -n "$window" ]; then
  # Held until the viewer has gone: a press and release inside one frame
  # would cancel out.
  xdotool keydown --window "$window" Escape || true
fi
status=0
for _ in $(seq 1 100); do
  kill -0 "$viewer" 2>/dev/null || break
  sleep 0.1
done
[ -n "$window" ] && { xdotool keyup --window "$window" Escape >/dev/null 2>&1 || true; }
if kill -0 "$viewer" 2>/dev/null; then
  echo "The viewer did not quit on Escape; stopping it." >&2
  kill "$viewer"
  status=1
fi
wait "$viewer" || status=$?
echo "Screenshot: $shot"
exit "$status"
