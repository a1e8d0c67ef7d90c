#!/usr/bin/env bash
# The frame of an older commit against the working tree's, side by side:
# builds bench/bench_frame_check (Release) into both trees, each with its own
# data folder, then
#  1. renders the first view and poses of the flight path (1024/P16,
#     4096/P64) with both and compares the pictures (RMSE under 0.5 % of full
#     scale, overlays left out), with the fragments shaded per pixel;
#  2. times whole frames of the first view, the two builds run alternately
#     (old first in odd rounds, new first in even ones), and prints the ratios
#     old / new of the median wall time and of the processor time per frame
#     (all threads, the rasteriser's included: the work itself, which the
#     load of other programs does not stretch), per round and their medians.
# Usage: scripts/frame_compare.sh [BASE_COMMIT] (default c42c8c7, the frame
# before the sky went behind the ground). ROUNDS (default 6) and FRAMES
# (default 60) set the timing; SKIP_PICTURES=1 times only.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
base="${1:-c42c8c7}"
rounds="${ROUNDS:-6}"
frames="${FRAMES:-60}"
bash scripts/deps.sh
work="$root/build/compare"
mkdir -p "$work"

# The old tree: the commit's files plus this tool, which uses only what the
# flight benchmark of that commit already used.
# Extracted again only for another commit: the files keep the commit's
# times, so a second run rebuilds nothing of the old tree.
commit="$(git rev-parse "$base")"
if [ "$(cat "$work/old-src.commit" 2>/dev/null)" != "$commit" ]; then
  rm -rf "$work/old-src" "$work/old"
  mkdir -p "$work/old-src"
  git archive "$commit" | tar -x -C "$work/old-src"
  echo "$commit" >"$work/old-src.commit"
fi
cmp -s bench/bench_frame_check.cpp "$work/old-src/bench/bench_frame_check.cpp" ||
  cp bench/bench_frame_check.cpp "$work/old-src/bench/"
grep -q bench_frame_check "$work/old-src/bench/CMakeLists.txt" ||
  echo 'target_sources(bench_frame_check PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/flight/FlightPath.cpp)' \
    >>"$work/old-src/bench/CMakeLists.txt"

build() {  # SOURCE BUILD_DIR RUN_DIR
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DVELN_BUILD_TESTS=OFF >/dev/null
  cmake --build "$2" -j"$(nproc)" --target bench_frame_check veln-assetgen >/dev/null
  rm -rf "$3"
  bash "$1/scripts/prepare_rundir.sh" "$2" "$3"
}
build "$work/old-src" "$work/old" "$work/old-run"
build "$root" "$work/new" "$work/new-run"
old_tool="$work/old/bench/bench_frame_check"
new_tool="$work/new/bench/bench_frame_check"

source scripts/xvfb.sh
start_private_xvfb
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
echo "Comparing $base ($(git rev-parse --short "$base")) with the working tree ($(git rev-parse --short HEAD)$(git diff --quiet HEAD || echo ', with changes'))"

status=0
if [ "${SKIP_PICTURES:-0}" != 1 ]; then
  rm -rf "$work/frames-old" "$work/frames-new"
  (cd "$work/old-run" && "$old_tool" --dump "$work/frames-old") | grep 'fragments per pixel' >"$work/fragments-old.txt"
  (cd "$work/new-run" && "$new_tool" --dump "$work/frames-new") | grep 'fragments per pixel' >"$work/fragments-new.txt"
  echo "== Fragments shaded per window pixel by the terrain pass (sky, ground, water, box): old | new"
  paste -d'|' "$work/fragments-old.txt" <(sed 's/^[^ ]* *//' "$work/fragments-new.txt")
  echo "== Pictures, old against new"
  "$new_tool" --compare "$work/frames-old" "$work/frames-new" || status=1
fi

echo "== First view, whole frames ($frames per run), runs alternating"
echo "   wall: median ms per frame; cpu: processor ms per frame, all threads (the rasteriser's too)"
wall_ratios=()
cpu_ratios=()
measure() {  # TOOL RUN_DIR -> "wall cpu"
  (cd "$2" && "$1" --time "$frames") | awk '/^first_view_median_ms/ { w = $2 } /^first_view_cpu_ms/ { c = $2 } END { print w, c }'
}
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    read -r old_wall old_cpu < <(measure "$old_tool" "$work/old-run")
    read -r new_wall new_cpu < <(measure "$new_tool" "$work/new-run")
  else
    read -r new_wall new_cpu < <(measure "$new_tool" "$work/new-run")
    read -r old_wall old_cpu < <(measure "$old_tool" "$work/old-run")
  fi
  wall_ratios+=("$(awk -v o="$old_wall" -v n="$new_wall" 'BEGIN { printf "%.3f", o / n }')")
  cpu_ratios+=("$(awk -v o="$old_cpu" -v n="$new_cpu" 'BEGIN { printf "%.3f", o / n }')")
  echo "round $round: wall old $old_wall new $new_wall (old / new ${wall_ratios[-1]}); cpu old $old_cpu new $new_cpu (old / new ${cpu_ratios[-1]}); load $(cut -d' ' -f1 /proc/loadavg)"
done
median() { sort -n | awk '{ r[NR] = $1 } END { printf "%.2f", (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'; }
echo "median old / new over $rounds rounds: wall $(printf '%s\n' "${wall_ratios[@]}" | median)x, cpu $(printf '%s\n' "${cpu_ratios[@]}" | median)x"
exit "$status"
