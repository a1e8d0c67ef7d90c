#!/usr/bin/env bash
# A long run of the viewer over a real tile, to see that nothing grows and
# nothing fails: the tile imported at 4096, morphing and the pixel bound on,
# a track across its highest ridge loaded, a flight along it, then film after
# film of that flight (each drawn off the screen, encoded on its own thread)
# until the time is up, and `quit`. Every few seconds the viewer's resident
# memory, threads and open files are written to soak.csv; at the end the
# least and most of each, and the ERROR lines of the log, are printed.
# Exit 1 when an ERROR line was logged, the viewer failed, or its memory at
# the end stands more than a tenth above where the first film left it.
#   scripts/soak.sh DEM BUILD_DIR [MINUTES]     (default 15 minutes)
# Under a private Xvfb when there is no display.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 DEM BUILD_DIR [MINUTES]" >&2
  exit 2
fi
dem="$(realpath -- "$1")"
build="$(realpath -- "$2")"
minutes="${3:-15}"
root="$(cd -- "$(dirname -- "$0")/.." && pwd)"
work="$(mktemp -d /tmp/veln-soak.XXXXXX)"
echo "Soak in $work"
bash "$root/scripts/prepare_rundir.sh" "$build" "$work" >/dev/null
name="$(bash "$root/scripts/import_into_rundir.sh" "$build/tools/import/veln-import" "$work" "$dem" --size 4096 \
  2>"$work/import.log")"
bash "$root/scripts/make_ridge_track.sh" "$work/$name.vrt" "$work/ridge.gpx" 400 8 >/dev/null
mkdir -p "$work/films"
{
  echo "tersetmorph 1"
  echo "tersetpixelerror 3"
  echo "terloadtrack ridge.gpx"
  echo "flightfollow 150 100"
  # More films than the time allows: the viewer is stopped by `quit` below
  # only if it gets there; the sampler ends the run when the time is up.
  for i in $(seq 1 400); do echo "flightfilm films/f$i.mp4 640 360 30"; done
  echo "quit"
} > "$work/soak.csf"

[ -n "${DISPLAY:-}" ] || { source "$root/scripts/xvfb.sh"; start_private_xvfb; }
cd "$work"
ALSOFT_DRIVERS=null VELN_LOG="$work/viewer.log" "$build/VelnFramework" --no-autoexec-map "./$name.csf" ./soak.csf \
  >"$work/stdout.log" 2>&1 &
viewer=$!
echo "seconds,rss_kb,threads,files" > soak.csv
start=$(date +%s)
end=$((start + minutes * 60))
while kill -0 "$viewer" 2>/dev/null && [ "$(date +%s)" -lt "$end" ]; do
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$viewer/status" 2>/dev/null || echo 0)
  threads=$(awk '/^Threads/ {print $2}' "/proc/$viewer/status" 2>/dev/null || echo 0)
  files=$(ls "/proc/$viewer/fd" 2>/dev/null | wc -l)
  echo "$(( $(date +%s) - start )),$rss,$threads,$files" >> soak.csv
  sleep 5
done
status=0
if kill -0 "$viewer" 2>/dev/null; then
  kill -TERM "$viewer"
  wait "$viewer" 2>/dev/null || true
else
  wait "$viewer" || status=$?
  [ "$status" -eq 0 ] || echo "The viewer ended with status $status before the time was up"
fi
if [ -n "${VELN_XVFB_PID:-}" ]; then kill "$VELN_XVFB_PID" 2>/dev/null || true; fi
films=$(ls films | wc -l)
errors=$(cat viewer.log stdout.log 2>/dev/null | grep -c "ERROR" || true)
echo "Films written: $films"
awk -F, 'NR > 1 {
    if (n == 0 || $2 < lo) lo = $2; if ($2 > hi) hi = $2
    if (n == 0 || $3 < tlo) tlo = $3; if ($3 > thi) thi = $3
    if (n == 0 || $4 < flo) flo = $4; if ($4 > fhi) fhi = $4
    if ($1 >= 60 && first == 0) first = $2
    last = $2; n++ }
  END { printf "Samples %d: resident %.0f .. %.0f MB (after the first minute %.0f, at the end %.0f), threads %d .. %d, files %d .. %d\n",
        n, lo / 1024, hi / 1024, first / 1024, last / 1024, tlo, thi, flo, fhi
        if (first > 0 && last > first * 1.1) exit 1 }' soak.csv || { echo "Memory grew"; status=1; }
echo "ERROR lines: $errors"
grep -h "ERROR" viewer.log stdout.log | sort | uniq -c | head -20 || true
[ "$errors" -eq 0 ] || status=1
exit "$status"
