#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/), writes their seed corpora and runs
# every target, one after another, for the given number of seconds each
# (default 60), printing the executions per target. With --runs N each target
# runs N executions instead; with --replay it only runs once over its corpus
# (a regression run of seconds).
# A finding makes the script exit non-zero; the crashing input is left in
# build/fuzz/findings/<target>/.
#   scripts/fuzz.sh [seconds | --runs N | --replay] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

limit=(-max_total_time=60)
if [ $# -gt 0 ]; then
  case "$1" in
    --replay) limit=(-runs=0) ;;
    --runs) limit=(-runs="$2"); shift ;;
    *) limit=(-max_total_time="$1") ;;
  esac
  shift
fi

bash scripts/deps.sh
build="$root/build/fuzz"
cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

# Seeds: the generator's own files, small files from its writers and the
# hand-written text cases of fuzz/seeds. Rewritten on every run.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
"$build/make_seeds" "$seeds"
assets="$build/assets"
if [ ! -f "$assets/sky.dds" ]; then
  "$build/assetgen/veln-assetgen" --out "$assets" >/dev/null
fi
mkdir -p "$seeds"/{config,console_script,program_text,colour_record}
cp "$assets"/test.tga "$assets"/blend.tga "$assets"/detail.tga "$seeds/tga/"
cp "$assets"/normal.dds "$assets"/sphere.dds "$assets"/console.dds "$assets"/sky.dds "$seeds/dds/"
cp "$assets"/verdana.glf "$assets"/verdanasmall.glf "$seeds/glf/"
# The first 64 map's worth of the generator's 256 map (size choice 5),
# patch size 16, chunk side 32.
{ printf '\x05\x10\x05\x00\x80\x90\x80'; head -c 8450 "$assets/terrain256.raw"; } > "$seeds/heightmap/terrain256.bin"
cp data/config.cfg "$seeds/config/"
cp data/autoexec.csf "$seeds/console_script/"
cp data/*.vsh data/*.psh "$seeds/program_text/"
for dir in fuzz/seeds/*/; do cp "$dir"* "$seeds/$(basename "$dir")/"; done

# The import reader's seeds: three option bytes (format, band, crop and
# height modes; map size; crop origin), then a raster. GDAL's own tools write
# the binary formats from the hand-made ASCII grid, one of them geographic.
rasters="$build/rasters"
mkdir -p "$rasters" "$seeds/import"
grid=fuzz/rasters/grid.asc
gdal_translate -q -ot Int16 -a_srs EPSG:32633 "$grid" "$rasters/grid.tif"
gdal_translate -q -ot Float32 -a_srs EPSG:4326 -a_ullr 6.0 45.5 6.05 45.45 "$grid" "$rasters/geo.tif"
gdal_translate -q -of PNG -ot UInt16 "$grid" "$rasters/grid.png"
gdal_translate -q -of XYZ "$grid" "$rasters/grid.xyz"
import_seed() { { printf "$1"; cat "$2"; } > "$seeds/import/$3"; }
import_seed '\x00\x83\x00' "$rasters/grid.tif" tif-16
import_seed '\xe0\x00\x00' "$rasters/geo.tif" geo-auto-fit-sea-exaggerated
import_seed '\x11\x85\x20' "$grid" asc-64-crop
import_seed '\x01\x81\x00' "$grid" asc-4
import_seed '\x06\x82\x00' "$rasters/grid.png" png-8-band1
import_seed '\x03\x83\x00' "$rasters/grid.xyz" xyz-16

# Longest input per target: room for the generator's files' headers and a
# good part of their data, small enough to keep each run quick.
declare -A max_len=(
  [fuzz_config]=4096 [fuzz_console_keys]=1024 [fuzz_console_script]=4096
  [fuzz_tga]=16384 [fuzz_dds]=16384 [fuzz_glf]=16384 [fuzz_program_text]=4096
  [fuzz_heightmap]=8457 [fuzz_import]=8192 [fuzz_colour_record]=4096
)
declare -A seed_dir=(
  [fuzz_config]=config [fuzz_console_keys]=console_keys [fuzz_console_script]=console_script
  [fuzz_tga]=tga [fuzz_dds]=dds [fuzz_glf]=glf [fuzz_program_text]=program_text
  [fuzz_heightmap]=heightmap [fuzz_import]=import [fuzz_colour_record]=colour_record
)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_config fuzz_console_keys fuzz_console_script fuzz_tga fuzz_dds \
  fuzz_glf fuzz_program_text fuzz_heightmap fuzz_import fuzz_colour_record)

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  log="$build/$target.log"
  common=(-max_len="${max_len[$target]}" -timeout=20 -rss_limit_mb=4096 -close_fd_mask=1
          -artifact_prefix="$findings/" -print_final_stats=1)
  start=$SECONDS
  if "$build/$target" "${common[@]}" "${limit[@]}" "$corpus" "$seeds/${seed_dir[$target]}" >"$log" 2>&1; then
    execs=$(awk '/^stat::number_of_executed_units:/ {print $2}' "$log")
    rate=$(awk '/^stat::average_exec_per_sec:/ {print $2}' "$log")
    printf '%-22s ok   %10s executions  %7s/s  %5ss\n' "$target" "${execs:-?}" "${rate:-?}" "$((SECONDS - start))"
  else
    printf '%-22s FAILED, see %s and %s\n' "$target" "$log" "$findings"
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit "$status"
