#!/usr/bin/env bash
# Re-makes docs/viewer.png, the picture the README opens with: the viewer's
# first view (autoexec.csf) from a fresh release build and run directory.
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
