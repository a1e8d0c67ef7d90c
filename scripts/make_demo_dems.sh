#!/usr/bin/env bash
# Makes two elevation files with GDAL's tools from the generated
# terrain1024.raw, for trying the importer without downloading anything:
#   N44W072.hgt  an SRTM 3" tile (1201 x 1201, 72-71 W, 44-45 N), inland,
#                150 to 1900 m
#   coast.tif    a GeoTIFF in UTM 19N, 30 m pixels, with the generated map's
#                sea at 0 m and below
# Usage: make_demo_dems.sh DIR_WITH_TERRAIN1024_RAW OUT_DIR
set -euo pipefail
assets="$(cd "$1" && pwd)"
out="$2"
mkdir -p "$out"
cd "$out"
work="$(mktemp -d "${TMPDIR:-/tmp}/veln-dems.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The raw file's first row is its southern edge: the VRT over it has a
# positive (northward) pixel height.
raw_vrt() {  # SRS GEOTRANSFORM
  cat <<VRT
<VRTDataset rasterXSize="1025" rasterYSize="1025">
  <SRS>$1</SRS>
  <GeoTransform>$2</GeoTransform>
  <VRTRasterBand dataType="UInt16" band="1" subClass="VRTRawRasterBand">
    <SourceFilename relativeToVRT="0">$assets/terrain1024.raw</SourceFilename>
    <ByteOrder>LSB</ByteOrder>
    <ImageOffset>0</ImageOffset>
    <PixelOffset>2</PixelOffset>
    <LineOffset>2050</LineOffset>
  </VRTRasterBand>
</VRTDataset>
VRT
}

# The tile: the generated land stretched over 1201/1200 degrees each way,
# its samples 900 .. 63000 made 150 .. 1900 m (no sea), then resampled to
# the tile's grid, north row first, as SRTM ships it.
step="$(awk 'BEGIN { printf "%.15f", 1201 / 1200 / 1025 }')"
raw_vrt EPSG:4326 "-72.000416666666667, $step, 0, 43.999583333333333, 0, $step" > "$work/tile.vrt"
gdal_translate -q -ot Float32 -scale 900 63000 150 1900 "$work/tile.vrt" "$work/tile-metres.tif"
gdalwarp -q -overwrite -te -72.000416666666667 43.999583333333333 -70.999583333333333 45.000416666666667 \
  -ts 1201 1201 -r cubic -ot Int16 "$work/tile-metres.tif" "$work/tile.tif"
gdal_translate -q -of SRTMHGT "$work/tile.tif" N44W072.hgt
rm -f N44W072.hgt.aux.xml

# The coast: the generator's water plane (sample 4172.8) at 0 m, 30 m a
# world unit up and across, so that its sea lies below 0 m.
raw_vrt EPSG:32619 "300000, 30, 0, 4900000, 0, 30" > "$work/coast.vrt"
gdalwarp -q -overwrite -ot Float32 "$work/coast.vrt" "$work/coast-up.tif"
gdal_translate -q -scale 0 65535 -244.5 3595.44140625 "$work/coast-up.tif" coast.tif
rm -f coast.tif.aux.xml
echo "Wrote $out/N44W072.hgt and $out/coast.tif"
