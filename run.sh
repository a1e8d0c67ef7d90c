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
# With --film FLIGHT.csf OUT after the file it makes a film instead: the
# viewer imports the map, runs FLIGHT.csf (a flight saved by flightsave),
# films it into OUT (NAME.mp4, or FOLDER/ for PNG frames) with
# "flightfilm" and ends with "quit", under a private Xvfb when there is no
# display. --film-size WIDTHxHEIGHT (1920x1080) and --film-fps N (30) set
# the film's size and rate. Exits non-zero when no film was written.
#
# VELN_PREBUILT_DIR=DIR uses the programs already built in DIR instead of
# installing and building (the tests run this script so).
# Usage: run.sh [ELEVATION_FILE [IMPORTER_OPTIONS...] [--film FLIGHT.csf OUT
#               [--film-size WxH] [--film-fps N]]] [-- VIEWER_ARGUMENTS...]
set -euo pipefail
input=""
import_options=()
viewer_extra=()
film_flight=""
film_out=""
film_size="1920x1080"
film_fps="30"
# The absolute form of a path, whole whatever bytes it holds.
absolute() {
  REPLY="$(realpath -s -- "$1" && printf x)"
  REPLY="${REPLY%$'\n'x}"
}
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
    case "$1" in
      --film)
        if [ $# -lt 3 ]; then
          echo "run.sh: --film needs a flight script and a film name: --film FLIGHT.csf OUT.mp4" >&2
          exit 2
        fi
        if [ ! -f "$2" ]; then
          echo "run.sh: $2: no such flight script" >&2
          exit 1
        fi
        absolute "$2"; film_flight="$REPLY"
        # A folder keeps its closing "/": that is what asks for PNG frames.
        case "$3" in
          */) absolute "$3"; film_out="$REPLY/" ;;
          *) absolute "$3"; film_out="$REPLY" ;;
        esac
        shift 3
        continue ;;
      --film-size|--film-fps)
        if [ $# -lt 2 ]; then
          echo "run.sh: $1 needs a value" >&2
          exit 2
        fi
        if [ "$1" = --film-size ]; then film_size="$2"; else film_fps="$2"; fi
        shift 2
        continue ;;
    esac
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
film_width="" film_height=""
if [ -n "$film_out" ]; then
  if ! [[ "$film_size" =~ ^([0-9]+)x([0-9]+)$ ]]; then
    echo "run.sh: --film-size takes WIDTHxHEIGHT, as 1920x1080" >&2
    exit 2
  fi
  film_width="${BASH_REMATCH[1]}" film_height="${BASH_REMATCH[2]}"
  if ! [[ "$film_fps" =~ ^[0-9]+$ ]]; then
    echo "run.sh: --film-fps takes a whole number of frames per second" >&2
    exit 2
  fi
  # The film is named in a console line, whose string parameters take small
  # letters, digits and , . - / only (capitals become small ones).
  if [[ "$film_out" =~ [^a-z0-9,./-] ]]; then
    echo "run.sh: the film's path ($film_out) may hold only small letters, digits and , . - /:" \
      "the viewer's console takes no other; name a film in such a folder" >&2
    exit 2
  fi
  if [ -e "$film_out" ]; then
    echo "run.sh: $film_out exists; the film is never written over a file" >&2
    exit 1
  fi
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
mkdir -p "$rundir"

viewer_args=()
if [ -n "$input" ]; then
  # The viewer's files are made while the import runs: neither writes a
  # name the other does (the import's are NAME-SIZE.*).
  bash scripts/prepare_rundir.sh "$build" "$rundir" &
  prepare=$!
  imported=0
  name="$(bash scripts/import_into_rundir.sh "$build/tools/import/veln-import" "$rundir" "$input" \
    "${import_options[@]}")" || imported=$?
  if [ "$imported" != 0 ]; then
    wait "$prepare" || true
    exit "$imported"
  fi
  wait "$prepare"
  # "./": a name that starts with "-" is still a script, not an option.
  viewer_args=(--no-autoexec-map "./$name.csf")
else
  bash scripts/prepare_rundir.sh "$build" "$rundir"
fi
viewer_args+=("${viewer_extra[@]}")
cd "$rundir"

if [ -n "$film_out" ]; then
  # The flight, then the film and the end: a script of the run directory's
  # own, made anew for this run.
  film_script="$(mktemp --suffix=.csf -- "$rundir/.veln-film-XXXXXX")"
  trap 'rm -f -- "$film_script"' EXIT
  printf 'flightfilm %s %s %s %s\nquit\n' "$film_out" "$film_width" "$film_height" "$film_fps" > "$film_script"
  viewer_args+=("$film_flight" "$film_script")
  source "$root/scripts/xvfb.sh"
  start_private_xvfb
  trap 'rm -f -- "$film_script"; kill ${VELN_XVFB_PID:-} 2>/dev/null || true' EXIT
  export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
  log="$rundir/viewer.log"
  rm -f -- "$log"
  status=0
  VELN_LOG="$log" "$build/VelnFramework" "${viewer_args[@]}" > "$rundir/stdout.log" 2>&1 || status=$?
  # What became of the film, as the viewer said it.
  grep -E "^(ERROR: |Filming |Film )" "$log" || true
  if [ "$status" -ne 0 ] || [ ! -e "$film_out" ]; then
    echo "run.sh: no film was written (the viewer's log: $log)" >&2
    exit 1
  fi
  echo "Film: $film_out"
  exit 0
fi

if [ -n "${DISPLAY:-}" ]; then
  exec "$build/VelnFramework" "${viewer_args[@]}"
fi

shot="$rundir/screenshot.png"
status=0
bash "$root/scripts/capture.sh" "$build/VelnFramework" "$rundir" "$shot" "${VELN_RUN_SECONDS:-6}" \
  "${viewer_args[@]}" || status=$?
echo "Screenshot: $shot"
exit "$status"
