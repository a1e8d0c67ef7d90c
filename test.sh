#!/usr/bin/env bash
# Sets up, builds and runs every test, each under an Xvfb of its own
# (scripts/own_display.sh). Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j"$(nproc)"
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
ctest --test-dir build/test --output-on-failure -j"$(nproc)" "$@"
