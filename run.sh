#!/usr/bin/env bash
# Sets up, builds and runs the viewer. Without a display it runs the viewer
# under a private Xvfb for a few seconds, closes the console, saves a
# screenshot of the scene and quits it.
#
# With an elevation file (any raster veln-import reads, or a heightmap .raw
# of ours) it first imports it into build/run/ and starts the viewer on it:
# the importer's start script runs after autoexec.csf, whose own map is then
# skipped (--no-autoexec-map). Options after the file go to veln-import;
# arguments after "--" go to the viewer.
#
# VELN_PREBUILT_DIR=DIR uses the programs already built in DIR instead of
# installing and building (the tests run this script so).
# Usage: run.sh [ELEVATION_FILE [IMPORTER_OPTIONS...]] [-- VIEWER_ARGUMENTS...]
set -euo pipefail
input=""
import_options=()
viewer_extra=()
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  if [ ! -e "$1" ]; then
    case "$1" in
      -*) echo "run.sh: the elevation file comes first, then the importer's options:" \
            "run.sh FILE [OPTIONS] [-- VIEWER ARGUMENTS]" >&2
          exit 2 ;;
    esac
    echo "run.sh: $1: no such file" >&2
    exit 1
  fi
  # Absolute, whole whatever bytes the name holds (a name may start with "-"
  # or end in a line break).
  input="$(realpath -s -- "$1" && printf x)"
  input="${input%$'\n'x}"
  shift
  # The importer runs in build/run: files the options name are the caller's,
  # so they are made absolute here.
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    import_options+=("$1")
    case "$1" in
      --colors|--drape|--preview|--track)
        if [ $# -lt 2 ]; then
          echo "run.sh: $1 needs a value" >&2
          exit 2
        fi
        case "$2" in
          /*) import_options+=("$2") ;;
          *) import_options+=("$(pwd)/$2") ;;
        esac
        shift ;;
      --size|--crop|--bounds|--band|--exaggerate|--z-scale|--pixel-size|--basemap-size|--voids|--look)
        # A value, not a file.
        if [ $# -ge 2 ]; then import_options+=("$2"); shift; fi ;;
      -*) ;;
      *)
        # A further raster of a mosaic: the caller's too.
        unset 'import_options[-1]'
        case "$1" in
          /*) import_options+=("$1") ;;
          *) import_options+=("$(pwd)/$1") ;;
        esac ;;
    esac
    shift
  done
fi
if [ $# -gt 0 ] && [ "$1" = "--" ]; then
  shift
  viewer_extra=("$@")
fi
build=""
[ -n "${VELN_PREBUILT_DIR:-}" ] && build="$(realpath -- "$VELN_PREBUILT_DIR")"
cd -- "$(dirname -- "$0")"
root="$(pwd)"
if [ -z "$build" ]; then
  bash scripts/deps.sh
  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVELN_BUILD_TESTS=OFF -DVELN_BUILD_BENCH=OFF >/dev/null
  cmake --build build/release -j"$(nproc)"
  build="$root/build/release"
fi
rundir="$root/build/run"
bash scripts/prepare_rundir.sh "$build" "$rundir"

viewer_args=()
if [ -n "$input" ]; then
  name="$(bash scripts/import_into_rundir.sh "$build/tools/import/veln-import" "$rundir" "$input" \
    "${import_options[@]}")"
  # "./": a name that starts with "-" is still a script, not an option.
  viewer_args=(--no-autoexec-map "./$name.csf")
fi
viewer_args+=("${viewer_extra[@]}")
cd "$rundir"

if [ -n "${DISPLAY:-}" ]; then
  exec "$build/VelnFramework" "${viewer_args[@]}"
fi

shot="$rundir/screenshot.png"
status=0
bash "$root/scripts/capture.sh" "$build/VelnFramework" "$rundir" "$shot" "${VELN_RUN_SECONDS:-6}" \
  "${viewer_args[@]}" || status=$?
echo "Screenshot: $shot"
exit "$status"
