#!/usr/bin/env bash
# Runs the viewer in RUN_DIR under a private Xvfb, closes the console with
# its key once start-up is over, saves a screenshot of the window to OUT and
# quits the viewer with its Quit key. Exits non-zero when the viewer does not
# quit by itself. Arguments after SECONDS go to the viewer (scripts to run
# after autoexec.csf).
# VELN_CAPTURE_POINTER="X Y" frees the cursor (Tab) and rests the mouse at
# window pixel X, Y before the picture (to show what follows the cursor).
# Usage: capture.sh PROGRAM RUN_DIR OUT.png [SECONDS [VIEWER_ARGS...]]
set -euo pipefail
program="$1"
rundir="$2"
shot="$3"
seconds="${4:-${VELN_RUN_SECONDS:-6}}"
shift $(( $# < 4 ? $# : 4 ))
here="$(cd "$(dirname "$0")" && pwd)"

source "$here/xvfb.sh"
unset DISPLAY
start_private_xvfb
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
cd "$rundir"
log="$rundir/viewer.log"
rm -f "$log"
VELN_LOG="$log" "$program" "$@" > "$rundir/stdout.log" 2>&1 &
viewer=$!

# A press and its release must fall into different frames, or the frame's
# input pass sees neither: each key is held a while.
press() {
  # Through XTEST to the focused window: real key events, which the window
  # layer's input handling takes as surely as a keyboard's.
  xdotool windowfocus "$window" >/dev/null 2>&1 || true
  xdotool keydown "$1" >/dev/null 2>&1 || true
  sleep "${2:-0.5}"
  xdotool keyup "$1" >/dev/null 2>&1 || true
}

window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$viewer" 2>/dev/null | head -n 1 || true)
# Start-up (with the map build of autoexec.csf) ends with the command list;
# keys pressed before the frame loop runs would all land in its first frame.
for _ in $(seq 1 600); do
  grep -q "Available Console Commands" "$log" 2>/dev/null && break
  kill -0 "$viewer" 2>/dev/null || break
  sleep 0.1
done
sleep "$seconds"
if [ -n "$window" ]; then
  # Held past a frame or two, but released before the X server's key
  # repeat (660 ms) would toggle the console again.
  press grave 0.45   # the console key of the shipped config.cfg
  sleep 2       # a few frames without the console
  if [ -n "${VELN_CAPTURE_POINTER:-}" ]; then
    press Tab 0.45
    # shellcheck disable=SC2086
    xdotool mousemove --window "$window" $VELN_CAPTURE_POINTER >/dev/null 2>&1 || true
    sleep 2
  fi
fi
import -window "${window:-root}" "$shot"

status=0
if [ -n "$window" ]; then
  # Held until the viewer has gone.
  xdotool keydown --window "$window" Escape >/dev/null 2>&1 || true
fi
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
exit "$status"
