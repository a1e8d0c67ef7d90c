#!/usr/bin/env bash
# Re-makes the README's pictures from a fresh release build and run
# directory:
#   docs/viewer.png          the viewer's first view (autoexec.csf)
#   docs/imported-tile.png   the first view of an SRTM tile made here with GDAL
#                            (scripts/make_demo_dems.sh), imported as run.sh does
#   docs/imported-coast.png  a GeoTIFF with a sea at 0 m, imported the same
#                            way, seen low across its bay
#   docs/imported-real-tile.png  the first view of the real SRTM tile N43E007
#                            (the Riviera and the Maritime Alps), read from
#                            VELN_DEM_DIR (default ../shared/dem from the
#                            project's root, or /work/shared/dem); skipped
#                            with a line when it is not there
#   docs/track-profile.png   a GPX track across that tile's highest ridge
#                            (scripts/make_ridge_track.sh) with its profile
#                            panel, the mouse resting on the summit's point
#   docs/coast-riviera.png   the same tile's coast by Nice, its sea drawn as
#                            water where the data has it
#   docs/inland-edge.png     an inland part of it (lowest point 120 m, twice
#                            as wide as tall, made with gdal_translate and
#                            gdal_calc.py), seen low across its southern edge
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
bash scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVELN_BUILD_TESTS=OFF -DVELN_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
rundir="$root/build/docs-run"
rm -rf "$rundir"
bash scripts/prepare_rundir.sh build/release "$rundir"
mkdir -p docs
bash scripts/capture.sh "$root/build/release/VelnFramework" "$rundir" "$rundir/viewer.png" 8
# The frame rate in the picture is whatever this machine made of it.
convert "$rundir/viewer.png" -strip docs/viewer.png
echo "Wrote docs/viewer.png"

bash scripts/make_demo_dems.sh "$rundir" "$rundir/dems"
# The coast is seen low over its bay, after its start script: from the
# bay's west side (world x 28, z -88 on the 1024 map the GeoTIFF makes),
# 2.85 units over the water, looking east across 250 units of sea to the
# mountains beyond, so that the whole sea lies in the picture, near and far.
printf 'camsetposition 28 11 -88\ncamsetangles 80 -4\n' > "$rundir/coast-pose.csf"
for dem in N44W072.hgt:imported-tile: coast.tif:imported-coast:coast-pose.csf; do
  IFS=: read -r file picture pose <<< "$dem"
  name="$(bash scripts/import_into_rundir.sh build/release/tools/import/veln-import "$rundir" "$rundir/dems/$file" 2>/dev/null)"
  bash scripts/capture.sh "$root/build/release/VelnFramework" "$rundir" "$rundir/$picture.png" 8 \
    --no-autoexec-map "$name.csf" ${pose:+"$pose"}
  convert "$rundir/$picture.png" -strip "docs/$picture.png"
  echo "Wrote docs/$picture.png"
done

# A real tile, read where it lies (never copied into the repository).
dems="${VELN_DEM_DIR:-}"
for candidate in "$root/../shared/dem" /work/shared/dem; do
  [ -z "$dems" ] && [ -f "$candidate/N43E007.hgt.zip" ] && dems="$candidate"
done
if [ -n "$dems" ] && [ -f "$dems/N43E007.hgt.zip" ]; then
  unzip -o -q "$dems/N43E007.hgt.zip" -d "$rundir/dems"
  name="$(bash scripts/import_into_rundir.sh build/release/tools/import/veln-import "$rundir" "$rundir/dems/N43E007.hgt" 2>/dev/null)"
  bash scripts/capture.sh "$root/build/release/VelnFramework" "$rundir" "$rundir/imported-real-tile.png" 8 \
    --no-autoexec-map "$name.csf"
  convert "$rundir/imported-real-tile.png" -strip docs/imported-real-tile.png
  echo "Wrote docs/imported-real-tile.png"
  # The track and its profile, seen from the south-east over the summit; the
  # mouse on the plot where the summit is (half way along the crossing).
  bash scripts/make_ridge_track.sh "$rundir/$name.vrt" "$rundir/ridge.gpx" 400 6
  printf 'profiler\nterloadtrack ridge.gpx\nprofile acrosstheridge\ncamsetposition 15 125 850\ncamsetangles 315 -36\n' \
    > "$rundir/track-view.csf"
  VELN_CAPTURE_POINTER="543 612" bash scripts/capture.sh "$root/build/release/VelnFramework" "$rundir" \
    "$rundir/track-profile.png" 8 --no-autoexec-map "$name.csf" track-view.csf
  # Under 300 kB: a little smaller, in 256 colours.
  convert "$rundir/track-profile.png" -strip -resize 896x672 -colors 256 PNG8:docs/track-profile.png
  echo "Wrote docs/track-profile.png"
  # The profiler's boxes off; small enough for the README (under 300 KB).
  printf 'profiler\ncamsetposition -230 34 540\ncamsetangles 215 -14\n' > "$rundir/coast-riviera.csf"
  bash scripts/capture.sh "$root/build/release/VelnFramework" "$rundir" "$rundir/coast-riviera.png" 8 \
    --no-autoexec-map "$name.csf" coast-riviera.csf
  convert "$rundir/coast-riviera.png" -resize 720x -strip -define png:compression-level=9 docs/coast-riviera.png
  echo "Wrote docs/coast-riviera.png"
  gdal_translate -q -projwin 7.0 44.25 7.6 43.95 "$rundir/dems/N43E007.hgt" "$rundir/dems/inland0.tif"
  gdal_calc.py --quiet -A "$rundir/dems/inland0.tif" --outfile="$rundir/dems/inland.tif" --calc="A-123" \
    --type=Float32 --overwrite
  name="$(bash scripts/import_into_rundir.sh build/release/tools/import/veln-import "$rundir" "$rundir/dems/inland.tif" 2>/dev/null)"
  printf 'profiler\ncamsetposition 40 44 -290\ncamsetangles 175 -6\n' > "$rundir/inland-edge.csf"
  bash scripts/capture.sh "$root/build/release/VelnFramework" "$rundir" "$rundir/inland-edge.png" 8 \
    --no-autoexec-map "$name.csf" inland-edge.csf
  convert "$rundir/inland-edge.png" -resize 720x -strip -define png:compression-level=9 docs/inland-edge.png
  echo "Wrote docs/inland-edge.png"
else
  echo "No N43E007.hgt.zip (set VELN_DEM_DIR): docs/imported-real-tile.png left as it is"
fi
