# Frame time, overdraw and triangles along the flight, one line per map, from
# the per-frame CSV of bench_flight. Called by bench.sh with
#   gnuplot -e "frames='FILE'; out='FILE.png'; patch=16" scripts/bench_plot.gp
set datafile separator ","
set terminal pngcairo size 1400,1200 font ",10"
set output out
set multiplot layout 3,1 title sprintf("Flight at 1024x768, patch size %d, threshold 0.45", patch)
set key outside right
set grid
set xlabel "frame along the path (low pass | climb | turn to the horizon | look down)"
select(map, p) = sprintf("< awk -F, '$1==%d && $2==%d && $3==\"err0.45\"' %s", map, p, frames)

set ylabel "frame ms"
plot for [m in "1024 4096 16384"] select(m + 0, patch) using 4:5 with lines lw 2 title "LOD ".m, \
     for [m in "1024 4096 16384"] select(m + 0, patch) using 4:6 with lines dt 2 title "limit ".m, \
     for [m in "1024 4096 16384"] select(m + 0, patch) using 4:13 with points pt 7 ps 0.6 title "fill limit ".m, \
     for [m in "1024 4096 16384"] select(m + 0, patch) using 4:17 with points pt 6 ps 0.6 title "triangle floor ".m, \
     select(4096, patch) using 4:7 with lines lc rgb "gray" title "empty frame"

# Frames with less than 1 % ground carry an overdraw of 0: left out.
set ylabel "ground fragments per ground pixel"
set yrange [0.95:*]
plot for [m in "1024 4096 16384"] select(m + 0, patch) using 4:($14 > 0 ? $14 : NaN) with lines lw 2 \
         title "overdraw ".m
set yrange [*:*]

set ylabel "triangles per frame"
plot for [m in "1024 4096 16384"] select(m + 0, patch) using 4:9 with lines lw 2 title "LOD ".m
unset multiplot
