#!/usr/bin/env bash
# Map build speed against a baseline commit: builds bench_loadmap from this
# tree and from the baseline (the same program source compiled against each
# commit's library), writes the test maps once, then loads each map with
# terloadmap's code path, old and new alternately in fresh processes, and
# prints each run and the median ratios: old time / new time, new peak /
# old peak (growth of the resident set during the load), and whether the
# digests of everything built (chunks, patches, errors, quadtree) agree.
#
#   scripts/build_speed.sh [runs] [map sizes] [patch size] [UseVBO] [threads]
#   defaults:               7      "4096 8192"  64           1        0 (all cores)
#
# BASELINE=<commit> picks another baseline (default c42c8c7). RUNDIR=<folder>
# runs the loads in that folder (one holding the viewer's textures and
# programs, such as build/run) after a first build of a small map, as the
# viewer loads a map after its start-up: the load a person waits for.
# MAPFILE=<file.raw> loads that map (an imported one, of the one size given)
# instead of the generated one. HUGE=taken holds the machine's free huge
# pages in a process of its own while the loads run (scripts/hold_huge_pages.py),
# as a machine whose memory is fragmented would have none to give.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
runs="${1:-7}"
maps="${2:-4096 8192}"
patch="${3:-64}"
usevbo="${4:-1}"
threads="${5:-0}"
baseline="${BASELINE:-c42c8c7}"
work="$root/build/compare"
mkdir -p "$work/maps"

bash scripts/deps.sh
# The baseline's sources, with this tree's measuring program added.
rm -rf "$work/old-src"
mkdir -p "$work/old-src"
git archive "$baseline" | tar -x -C "$work/old-src"
cp bench/bench_loadmap.cpp "$work/old-src/bench/"
for side in old new; do
  src="$root"
  [ "$side" = old ] && src="$work/old-src"
  cmake -S "$src" -B "$work/$side" -DCMAKE_BUILD_TYPE=Release -DVELN_BUILD_TESTS=OFF >/dev/null
  cmake --build "$work/$side" -j"${JOBS:-6}" --target bench_loadmap >/dev/null
done
[ "${HUGE:-free}" = taken ] && cmake --build "$work/new" -j"${JOBS:-6}" --target bench_hold_huge_pages >/dev/null
old="$work/old/bench/bench_loadmap"
new="$work/new/bench/bench_loadmap"

mapfile_of() { echo "${MAPFILE:-$work/maps/map$1.raw}"; }
for n in $maps; do
  [ -n "${MAPFILE:-}" ] || [ -s "$work/maps/map$n.raw" ] || "$new" --write "$work/maps/map$n.raw" "$n" >/dev/null
done

if [ "$usevbo" != 0 ]; then
  source scripts/xvfb.sh
  start_private_xvfb
fi
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"

echo "Baseline $baseline against $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- . ':!build' || echo ' (with uncommitted changes)')"
echo "patch $patch, UseVBO $usevbo, threads $threads ($(nproc) cores); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
# One run: "seconds peak_kb digest step seconds..." of one program.
warm=0
[ -n "${RUNDIR:-}" ] && warm=1
holders=()
release_holders() {
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${holders[@]}"; do wait "$pid" 2>/dev/null || true; done
  holders=()
}
trap release_holders EXIT
# With HUGE=taken, a holder takes what huge pages are free before each run
# (the run before may have handed some back); they are all let go at the end.
take_huge_pages() {
  [ "${HUGE:-free}" = taken ] || return 0
  local ready="$work/huge.ready"
  rm -f "$ready"
  "$work/new/bench/bench_hold_huge_pages" "$ready" "${HUGE_MOST_MB:-8192}" </dev/null >/dev/null 2>&1 &
  holders+=("$!")
  for _ in $(seq 1 600); do [ -s "$ready" ] && break; sleep 0.1; done
  echo "    huge pages: $(cat "$ready" 2>/dev/null || echo 'holder not ready')" >&2
}
measure() {
  (cd "${RUNDIR:-.}" && "$1" "$(mapfile_of "$2")" "$2" "$patch" "$usevbo" "$threads" "$warm") |
    grep '^seconds' | cut -d' ' -f2,4,6,8-
}
for n in $maps; do
  cat "$(mapfile_of "$n")" >/dev/null  # both sides read it from the page cache
  echo "map $n: run, old s, new s, old/new, old peak MB, new peak MB, new/old peak, new-old peak KB, digests"
  rows=()
  for r in $(seq 1 "$runs"); do
    if (( r % 2 )); then take_huge_pages; a=$(measure "$old" "$n"); take_huge_pages; b=$(measure "$new" "$n")
    else take_huge_pages; b=$(measure "$new" "$n"); take_huge_pages; a=$(measure "$old" "$n"); fi
    read -r ot op od _ <<<"$a"
    read -r nt np nd _ <<<"$b"
    same=$([ "$od" = "$nd" ] && echo same || echo DIFFERENT)
    row=$(awk -v r="$r" -v ot="$ot" -v nt="$nt" -v op="$op" -v np="$np" -v s="$same" \
      'BEGIN { printf "%d %.3f %.3f %.2f %.1f %.1f %.4f %+d %s", r, ot, nt, ot / nt, op / 1024, np / 1024, np / op, np - op, s }')
    echo "  $row"
    echo "    old steps: ${a#* * * }"
    echo "    new steps: ${b#* * * }"
    rows+=("$row")
  done
  # Medians by sort (mawk has no sort of its own).
  tmid=$(printf '%s\n' "${rows[@]}" | awk '{ print $4 }' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }')
  pmid=$(printf '%s\n' "${rows[@]}" | awk '{ print $7 }' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  dmid=$(printf '%s\n' "${rows[@]}" | awk '{ print $8 }' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  same=$(printf '%s\n' "${rows[@]}" | awk '$9 != "same" { bad = 1 } END { print bad ? "DIFFER" : "byte-identical" }')
  read -r tm tlo thi <<<"$tmid"
  echo "  median old/new time ${tm}x (range $tlo .. $thi), median new/old peak $pmid ($dmid KB), builds $same"
done
release_holders
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
