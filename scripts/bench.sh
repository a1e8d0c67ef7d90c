#!/usr/bin/env bash
# The flight benchmark: builds bench_flight and the data, flies the scripted
# path over the 1024, 4096 and 16384 maps at patch sizes 16, 32 and 64 under
# a private Xvfb, prints the table and writes the CSV files and a plot of
# frame time and triangles along the path into build/bench/results/. Every
# fourth frame also measures the picture (RMSE and share of pixels off by
# more than 8/255 against the full-resolution frame, worst sample error in
# pixels, the pop of the level step); where several level-of-detail settings
# were flown, lod_curve_MAP_pP.png sets them against each other.
# Extra arguments go to bench_flight (e.g. --frames 100 --maps 1024 --quick).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
bash scripts/deps.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DVELN_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench -j"$(nproc)" --target bench_flight veln-assetgen
out="$root/build/bench/results"
rm -rf "$out"
bash scripts/prepare_rundir.sh build/bench "$out"

source scripts/xvfb.sh
start_private_xvfb
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
cd "$out"
echo "Machine load before the run: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
start=$(date +%s)
"$root/build/bench/bench/bench_flight" --rows flight_rows.csv --frames-csv flight_frames.csv "$@" | tee flight_table.txt
echo "Machine load after the run: $(cut -d' ' -f1-3 /proc/loadavg); run took $(( $(date +%s) - start )) s"
for patch in 16 32 64; do
  if grep -q "^[0-9]*,$patch," flight_frames.csv; then
    gnuplot -e "frames='flight_frames.csv'; out='flight_p$patch.png'; patch=$patch" "$root/scripts/bench_plot.gp"
  fi
done
# The settings against each other where more than one was flown: triangles
# and frame time against the picture's distance to full resolution.
awk -F, 'NR > 1 { n[$1 "," $2]++ } END { for (k in n) if (n[k] > 1) print k }' flight_rows.csv |
  while IFS=, read -r map patch; do
    gnuplot -e "rows='flight_rows.csv'; out='lod_curve_${map}_p$patch.png'; map=$map; patch=$patch" \
      "$root/scripts/lod_curve.gp"
  done
echo "Rows: $out/flight_rows.csv  Frames: $out/flight_frames.csv  Plots: $out/flight_p*.png $out/lod_curve_*.png"
