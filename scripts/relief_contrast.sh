#!/usr/bin/env bash
# How well the relief of an imported map reads: imports DEM into RUN_DIR,
# stands the camera 10 km from the map's highest sample and 2 km above it
# (or 2 km above sea level with VELN_ALTITUDE=sea), looking at it, takes the
# viewer's picture at 1024 x 768 and prints the mean and the standard
# deviation of the luma (0.299 R + 0.587 G + 0.114 B, 0 .. 1) of the picture's
# lower 40 %, where the ground lies.
#
# The camera looks toward HEADING degrees (default 45: it stands south-west
# of the summit, looking north-east); it is moved round the summit in steps of
# 45 degrees until it stands inside the map.
# Usage: relief_contrast.sh BUILD_DIR RUN_DIR DEM OUT.png [IMPORTER_OPTIONS...]
set -euo pipefail
build="$(realpath -- "$1")"
rundir="$2"
dem="$(realpath -- "$3")"
shot="$4"
shift 4
here="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$rundir"
rundir="$(realpath -- "$rundir")"
case "$shot" in /*) ;; *) shot="$(pwd)/$shot" ;; esac
bash "$here/prepare_rundir.sh" "$build" "$rundir"
summary="$rundir/import-summary.txt"
name="$(bash "$here/import_into_rundir.sh" "$build/tools/import/veln-import" "$rundir" "$dem" --no-progress "$@" \
  2>"$summary")"
raw="$rundir/$name.raw"
size="$(sed -n 's/.*terloadmap [^ ]* \([0-9]*\) .*/\1/p' "$rundir/$name.csf")"
scale="$(sed -n 's/^tersetverticalscale \(.*\)$/\1/p' "$rundir/$name.csf")"
across="$(sed -n 's/.*across: 1 world unit = \([0-9.]*\) m.*/\1/p' "$summary")"
[ -n "$size" ] && [ -n "$scale" ] && [ -n "$across" ] || { echo "relief_contrast.sh: no map size, scale or spacing in the import" >&2; exit 1; }
read -r top tx tz < <(od -An -v -tu2 -w2 "$raw" | awk -v n="$((size + 1))" \
  '{ if ($1 > m) { m = $1; k = NR - 1 } } END { print m, k % n, int(k / n) }')
# The viewer stands sample s at 8.15 + (s - 4172.8) / 512 * F world units.
pose="$(awk -v top="$top" -v tx="$tx" -v tz="$tz" -v n="$size" -v f="$scale" -v m="$across" \
  -v heading="${HEADING:-45}" -v sea="${VELN_ALTITUDE:-summit}" 'BEGIN {
  pi = atan2(0, -1)
  ty = 8.15 + (top - 4172.8) / 512 * f
  d = 10000 / m
  for (k = 0; k < 8; ++k) {
    h = heading + 45 * k
    cx = tx - sin(h * pi / 180) * d; cz = tz - cos(h * pi / 180) * d
    if (cx >= 0 && cz >= 0 && cx <= n && cz <= n) break
  }
  cy = sea == "sea" ? 8.15 + (2000 / m) - 0.12 / m : ty + 2000 / m
  pitch = -atan2(cy - ty, d) * 180 / pi
  printf "camsetposition %.2f %.2f %.2f\ncamsetangles %.2f %.2f\n", cx - n / 2, cy, cz - n / 2, h, pitch
}')"
printf '%s\n' "$pose" > "$rundir/contrast-pose.csf"
bash "$here/capture.sh" "$build/VelnFramework" "$rundir" "$shot" 8 --no-autoexec-map "./$name.csf" contrast-pose.csf \
  >/dev/null
rows=$((768 * 40 / 100))
stats="$(convert "$shot" -gravity south -crop "1024x${rows}+0+0" +repage -fx '0.299*r+0.587*g+0.114*b' \
  -format '%[fx:mean] %[fx:standard_deviation]' info:)"
read -r mean sd <<< "$stats"
echo "summit: sample ($tx, $tz), stored $top; pose: $(printf '%s' "$pose" | tr '\n' ';')"
printf 'lower 40 %% of %s: luma mean %.3f, std-dev %.3f\n' "$shot" "$mean" "$sd"
