#!/usr/bin/env bash
# Runs the real viewer under valgrind memcheck: start-up with the default map
# (autoexec.csf), frames with the console open and closed, a tercreatemap, a
# terloadmap of a file cut short, and Quit. Keys are sent with xdotool; a
# preloaded counter of presented frames (scripts/memcheck/frame_counter.c)
# tells the script when enough frames have passed.
# Reports inside the GL driver and system libraries are suppressed through
# tests/valgrind.supp. Prints valgrind's summary; exits non-zero when valgrind
# found an error, the viewer did not quit with 0, or a step did not happen.
#   scripts/memcheck.sh [frames per phase on the small map, default 100]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
frames_per_phase="${1:-100}"

bash scripts/deps.sh
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j"$(nproc)" --target VelnFramework veln-assetgen >/dev/null
run="$root/build/memcheck"
rm -rf "$run"
bash scripts/prepare_rundir.sh build/test "$run"
cc -O1 -g -shared -fPIC -o "$run/frame_counter.so" scripts/memcheck/frame_counter.c -ldl
# A heightmap cut short: a few rows of a 256 map.
head -c 5000 "$run/terrain256.raw" > "$run/short.raw"
# A small window: every pixel is drawn by the software driver under valgrind.
sed -i -e 's/^ScreenX .*/ScreenX 320/' -e 's/^ScreenY .*/ScreenY 240/' "$run/config.cfg"

source scripts/xvfb.sh
# Keys are held for frames that take seconds under valgrind: without an
# autorepeat delay longer than the run, a held key would repeat.
start_private_xvfb -ardelay 3600000
export ALSOFT_DRIVERS=null
# One llvmpipe thread: valgrind runs threads one at a time anyway.
export LP_NUM_THREADS=0
log="$run/log.txt"
count="$run/frames.txt"
report="$run/valgrind.txt"
cd "$run"
VELN_LOG="$log" VELN_FRAME_COUNT="$count" LD_PRELOAD="$run/frame_counter.so" \
  valgrind --tool=memcheck --track-origins=yes --leak-check=summary --num-callers=30 \
    --suppressions="$root/tests/valgrind.supp" --gen-suppressions=all --error-exitcode=99 \
    --log-file="$report" "$root/build/test/VelnFramework" > "$run/stdout.txt" 2>&1 &
viewer=$!

fail() {
  echo "memcheck: $*" >&2
  kill "$viewer" 2>/dev/null || true
  exit 1
}
frames() { cat "$count" 2>/dev/null || echo 0; }
# wait_for TEXT [seconds]: until the console log holds TEXT.
wait_for() {
  local deadline=$((SECONDS + ${2:-900}))
  until grep -qF -- "$1" "$log" 2>/dev/null; do
    kill -0 "$viewer" 2>/dev/null || fail "the viewer ended while waiting for '$1'"
    [ $SECONDS -lt $deadline ] || fail "no '$1' in the log"
    sleep 1
  done
}
# wait_frames N: until N more frames have been presented.
wait_frames() {
  local target=$(( $(frames) + $1 )) deadline=$((SECONDS + 1800))
  until [ "$(frames)" -ge "$target" ]; do
    kill -0 "$viewer" 2>/dev/null || fail "the viewer ended while waiting for frames"
    [ $SECONDS -lt $deadline ] || fail "frames stopped at $(frames)"
    sleep 1
  done
}
# A key is held until the frame pass has seen it, as a person holds it.
tap() {
  xdotool keydown --window "$window" "$1"
  wait_frames 2
  xdotool keyup --window "$window" "$1"
}
# The console takes typed keys as they arrive, Enter included. Autotype is
# on at the keyboard: a command is typed up to where it is unique ("terlo"
# is shared by terloadmap and terloddistance, so it takes "terloa"), and the
# console completes it and opens its first parameter.
command_line() {
  xdotool type --window "$window" "$1"
  xdotool key --window "$window" Return
}

window=$(timeout 900 xdotool search --sync --onlyvisible --pid "$viewer" 2>/dev/null | head -n 1 || true)
[ -n "$window" ] || fail "no window"
wait_for "Available Console Commands:"
# Frames of the default map cost the most under valgrind (about half a
# minute each on a busy machine with llvmpipe), so most frames are drawn
# on the smaller generated map.
echo "memcheck: started with the default map; frames with the console open and closed"
wait_frames 5
tap grave
wait_frames 5
tap grave
echo "memcheck: frame $(frames): tercreatemap 256 16"
created_before=$(grep -c "Terrain created" "$log" || true)
command_line "terc 256 16"
until [ "$(grep -c "Terrain created" "$log" || true)" -gt "$created_before" ]; do
  kill -0 "$viewer" 2>/dev/null || fail "the viewer ended during tercreatemap"
  sleep 1
done
wait_frames "$frames_per_phase"
tap grave
echo "memcheck: frame $(frames): console closed"
wait_frames "$frames_per_phase"
tap grave
echo "memcheck: frame $(frames): console open; terloadmap short.raw 256 16"
command_line "terloa short.raw 256 16"
wait_for "ERROR: Heightmap short.raw is too short"
wait_frames "$frames_per_phase"
echo "memcheck: quitting at frame $(frames)"
xdotool keydown --window "$window" Escape
status=0
wait "$viewer" || status=$?
xdotool keyup Escape >/dev/null 2>&1 || true
echo "memcheck: $(frames) frames, viewer exit status $status"
grep -E "ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|still reachable|suppressed:" "$report" | sed 's/^==[0-9]*== //'
[ "$status" -eq 0 ] || { echo "memcheck: errors or a bad exit; see $report" >&2; exit 1; }
