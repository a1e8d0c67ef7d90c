#!/usr/bin/env bash
# From a DEM file to the first picture: the milliseconds from the start of
# `run.sh DEM -- ./first.csf` to the PNG that `screenshot first` writes, with
# the programs already built in ROOT/build/release (VELN_PREBUILT_DIR), under
# a private Xvfb when no display is set. The viewer is ended once the picture
# is there.
# Usage: first_picture.sh DEM [fresh 0|1] [ROOT]
#   fresh 1 empties ROOT/build/run first (a first run.sh); ROOT is the tree
#   whose run.sh and programs are timed (default: this one).
set -euo pipefail
dem="$(realpath -- "$1")"
fresh="${2:-0}"
root="$(realpath -- "${3:-$(dirname "$0")/..}")"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/xvfb.sh"
start_private_xvfb
cd "$root"
[ -x build/release/VelnFramework ] || { echo "first_picture.sh: build $root/build/release first" >&2; exit 2; }
[ "$fresh" = 1 ] && rm -rf build/run
mkdir -p build/run
rm -f build/run/first.png
printf 'screenshot first\n' > build/run/first.csf
start=$(date +%s%N)
VELN_PREBUILT_DIR=build/release ./run.sh "$dem" -- ./first.csf >/dev/null 2>&1 &
viewer=$!
for _ in $(seq 1 12000); do
  [ -s build/run/first.png ] && break
  kill -0 "$viewer" 2>/dev/null || break
  sleep 0.005
done
end=$(date +%s%N)
kill "$viewer" 2>/dev/null || true
wait "$viewer" 2>/dev/null || true
[ -s build/run/first.png ] || { echo "first_picture.sh: no picture" >&2; exit 1; }
echo $(( (end - start) / 1000000 ))
