#!/usr/bin/env bash
# Fills a run directory with every file the viewer reads: the hand-written
# text data from data/ and the generated binaries from the build.
#
# The generator takes a second and a half and writes the same bytes for the
# same program, so it runs only when the run directory's record of its last
# run (.assets: the generator's identity, then each file it wrote with its
# size and modification time) no longer holds: another generator, or a file
# it wrote gone or changed since.
# Usage: prepare_rundir.sh BUILD_DIR RUN_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
run="$2"
mkdir -p "$run"
cp "$here"/data/* "$run"/
generator="$build/tools/assetgen/veln-assetgen"
[ -x "$generator" ] || exit 0
record="$run/.assets"
made_by="generator $(stat -L -c '%d:%i:%s:%.9Y' -- "$generator")"

record_holds() {
  [ -f "$record" ] && [ ! -L "$record" ] || return 1
  local first=1 files=0 name identity
  while read -r name identity; do
    if (( first )); then
      [ "$name $identity" = "$made_by" ] || return 1
      first=0
      continue
    fi
    case "$name" in */*|.*|"") return 1 ;; esac
    [ -f "$run/$name" ] && [ ! -L "$run/$name" ] || return 1
    [ "$(stat -c '%s:%.9Y' -- "$run/$name")" = "$identity" ] || return 1
    files=$((files + 1))
  done < "$record"
  (( files > 0 ))
}

record_holds && exit 0
rm -f -- "$record" "$record.part"
written="$("$generator" --out "$run")"
# Its lines "  NAME (BYTES bytes)" name the files it wrote.
{
  echo "$made_by"
  sed -n 's/^  \([A-Za-z0-9_.-]*\) ([0-9]* bytes)$/\1/p' <<<"$written" | while read -r name; do
    echo "$name $(stat -c '%s:%.9Y' -- "$run/$name")"
  done
} > "$record.part"
mv -f -- "$record.part" "$record"
