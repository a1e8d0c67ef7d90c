#!/usr/bin/env bash
# Re-makes the README's pictures from a fresh release build and run
# directory:
#   docs/viewer.png          the viewer's first view (autoexec.csf)
#   docs/imported-tile.png   the first view of an SRTM tile made here with GDAL
#                            (scripts/make_demo_dems.sh), imported as run.sh does
#   docs/imported-coast.png  the same for a GeoTIFF with a sea at 0 m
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
for dem in N44W072.hgt:imported-tile coast.tif:imported-coast; do
  name="$(bash scripts/import_into_rundir.sh build/release/tools/import/veln-import "$rundir" "$rundir/dems/${dem%%:*}" 2>/dev/null)"
  bash scripts/capture.sh "$root/build/release/VelnFramework" "$rundir" "$rundir/${dem##*:}.png" 8 \
    --no-autoexec-map "$name.csf"
  convert "$rundir/${dem##*:}.png" -strip "docs/${dem##*:}.png"
  echo "Wrote docs/${dem##*:}.png"
done
