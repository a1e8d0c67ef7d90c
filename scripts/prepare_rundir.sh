#!/usr/bin/env bash
# Fills a run directory with every file the viewer reads: the hand-written
# text data from data/ and the generated binaries from the build.
# Usage: prepare_rundir.sh BUILD_DIR RUN_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
run="$2"
mkdir -p "$run"
cp "$here"/data/* "$run"/
if [ -x "$build/tools/assetgen/veln-assetgen" ]; then
  "$build/tools/assetgen/veln-assetgen" --out "$run" >/dev/null
fi
