#!/usr/bin/env bash
# Writes a GPX track across the highest ridge of an imported map, from the
# map's own georeference (the VRT veln-import writes beside NAME.raw):
# through the map's highest sample, across the ridge it stands on (the
# direction of the least fall within a kilometre, turned a right angle),
# as a path that winds a little from side to side, with a waypoint on the
# summit. GDAL's own tools read the map: gdal_translate finds the summit,
# gdallocationinfo the heights around it.
# Usage: make_ridge_track.sh MAP.vrt OUT.gpx [POINTS [KM [ROUNDS]]]
#   POINTS  track points (default 400); KM  the crossing's length (default 6);
#   ROUNDS  how often the track goes back and forth over it (default 1), so
#   that a track of a million points stays on the map.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 MAP.vrt OUT.gpx [POINTS [KM [ROUNDS]]]" >&2
  exit 2
fi
vrt="$1" out="$2" points="${3:-400}" km="${4:-6}" rounds="${5:-1}"
[ -f "$vrt" ] || { echo "$0: $vrt: no such file" >&2; exit 1; }

# The summit: longitude, latitude and metres of the highest sample at least
# three fifths of the crossing inside the land (ground above 1 m),
# so that the whole track lies over the data.
xyz="$(mktemp)" geographic="$(mktemp --suffix=.vrt)"
trap 'rm -f -- "$xyz" "$geographic" "$out.part"' EXIT
# In latitude and longitude whatever the map's own system (a warped view,
# nothing resampled for a geographic map), heights in metres.
gdalwarp -q -overwrite -of VRT -t_srs EPSG:4326 "$vrt" "$geographic"
gdal_translate -q -ot Float32 -unscale -of XYZ "$geographic" "$xyz"
read -r slon slat smetres < <(awk -v km="$km" '
  NR == FNR { if ($3 > 1) { if (n++ == 0) { x0 = x1 = $1; y0 = y1 = $2 }
                            x0 = $1 < x0 ? $1 : x0; x1 = $1 > x1 ? $1 : x1
                            y0 = $2 < y0 ? $2 : y0; y1 = $2 > y1 ? $2 : y1 }
              next }
  FNR == 1 { pi = atan2(0, -1); my = km * 0.6 * 1000 / 111320
             mx = my / cos((y0 + y1) / 2 * pi / 180) }
  $1 >= x0 + mx && $1 <= x1 - mx && $2 >= y0 + my && $2 <= y1 - my && (best == "" || $3 > best) {
    best = $3; x = $1; y = $2 }
  END { if (best == "") exit 1; printf "%.8f %.8f %.1f\n", x, y, best }' "$xyz" "$xyz") ||
  { echo "$0: no land in $vrt wide enough for a crossing of $km km" >&2; exit 1; }

# Heights a quarter of the crossing out in 16 directions, both ways: the
# ridge runs where the two together fall least.
directions="$(awk -v lon="$slon" -v lat="$slat" -v r="$(awk -v km="$km" 'BEGIN { print km * 250 }')" 'BEGIN {
  pi = atan2(0, -1); m = 111320; c = cos(lat * pi / 180)
  for (i = 0; i < 16; i++) {
    a = i * pi / 16
    for (s = -1; s <= 1; s += 2)
      printf "%.8f %.8f\n", lon + s * r * sin(a) / (m * c), lat + s * r * cos(a) / m
  }
}')"
heading="$(printf '%s\n' "$directions" | gdallocationinfo -valonly -wgs84 "$vrt" |
  awk 'NR % 2 == 1 { first = $1; next }
       { sum = first + $1; i = (NR / 2) - 1; if (best == "" || sum > best) { best = sum; dir = i } }
       END { print dir }')"

# The crossing: at a right angle to the ridge, winding 60 m either side.
awk -v lon="$slon" -v lat="$slat" -v h="$heading" -v n="$points" -v km="$km" -v rounds="$rounds" \
    -v top="$smetres" 'BEGIN {
  pi = atan2(0, -1); m = 111320; c = cos(lat * pi / 180)
  a = h * pi / 16 + pi / 2
  ux = sin(a); uy = cos(a); vx = cos(a); vy = -sin(a)
  print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
  print "<gpx version=\"1.1\" creator=\"make_ridge_track.sh\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
  printf "<wpt lat=\"%.8f\" lon=\"%.8f\"><ele>%.1f</ele><name>Summit</name></wpt>\n", lat, lon, top
  print "<trk><name>Across the ridge</name><trkseg>"
  for (k = 0; k < n; k++) {
    f = n > 1 ? k / (n - 1) : 0
    # Back and forth `rounds` times: a triangle wave over the crossing.
    g = f * rounds; g = g - 2 * int(g / 2); if (g > 1) g = 2 - g
    along = (g - 0.5) * km * 1000
    side = 60 * sin(g * km * 2.1) + 15 * sin(g * km * 9.7)
    x = along * ux + side * vx; y = along * uy + side * vy
    printf "<trkpt lat=\"%.8f\" lon=\"%.8f\"></trkpt>\n", lat + y / m, lon + x / (m * c)
  }
  print "</trkseg></trk>"
  print "</gpx>"
}' > "$out.part"
mv -f -- "$out.part" "$out"
trap 'rm -f -- "$xyz" "$geographic"' EXIT
echo "Wrote $out: $points points across the ridge through $slat, $slon ($smetres m)" >&2
