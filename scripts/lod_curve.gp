# What each level-of-detail setting buys and costs on one map and patch size:
# triangles, median frame time, the worst sample error in pixels and the
# largest pop against the picture's distance to the full-resolution frame
# (RMSE in grey levels), one point per setting (repeated rows averaged),
# from the row CSV of bench_flight. Called by bench.sh with
#   gnuplot -e "rows='FILE'; out='FILE.png'; map=4096; patch=16" scripts/lod_curve.gp
set datafile separator ","
set terminal pngcairo size 1400,1000 font ",10"
set output out
set multiplot layout 2,2 title sprintf("Level-of-detail settings, map %d, patch size %d, 1024x768", map, patch)
set key top right
set grid
set xlabel "RMSE to the full-resolution frame (grey levels, mean over every fourth frame)"
rule(prefix) = sprintf("< awk -F, 'NR > 1 && $1==%d && $2==%d && index($3, \"%s\") == 1' %s", map, patch, prefix, rows)

set ylabel "triangles per frame (mean)"
plot rule("err") using 30:9 smooth unique with linespoints pt 7 lw 2 title "threshold rule (errT)", \
     rule("err") using 30:9:3 with labels offset 0,1 notitle, \
     rule("px") using 30:9 smooth unique with linespoints pt 5 lw 2 title "pixel bound (pxB)", \
     rule("px") using 30:9:3 with labels offset 0,-1 notitle
set ylabel "frame ms (median)"
plot rule("err") using 30:4 smooth unique with linespoints pt 7 lw 2 title "threshold rule", \
     rule("px") using 30:4 smooth unique with linespoints pt 5 lw 2 title "pixel bound"
set ylabel "worst sample error on screen (px, largest frame)"
plot rule("err") using 30:32 smooth unique with linespoints pt 7 lw 2 title "threshold rule", \
     rule("px") using 30:32 smooth unique with linespoints pt 5 lw 2 title "pixel bound", \
     rule("px") using 30:32:3 with labels offset 0,1 notitle
set ylabel "largest pop (% of the window, one frame)"
plot rule("err") using 30:(100 * $34) smooth unique with linespoints pt 7 lw 2 title "threshold rule", \
     rule("px") using 30:(100 * $34) smooth unique with linespoints pt 5 lw 2 title "pixel bound"
unset multiplot
