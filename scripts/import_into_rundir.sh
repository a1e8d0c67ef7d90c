#!/usr/bin/env bash
# Imports an elevation file into a run directory and prints the name of the
# start script it made there (NAME, for "script NAME" or "VelnFramework
# NAME.csf"); the importer's summary goes to standard error.
#
# A heightmap .raw of ours is imported through the georeferencing file
# beside it (NAME.vrt) when there is one; without one it is copied in and
# given a base map and a start script as it is.
#
# Running it again on the same file replaces what the earlier run made: the
# run directory's .imports lists every name made here, and only those are
# overwritten. Any other file in the way stops the import.
#
# IMPORTER_OPTIONS go to veln-import as they are (files they name are taken
# from the run directory unless absolute). Options that name the map's own
# files are refused: the viewer finds the map under the importer's names.
# Usage: import_into_rundir.sh VELN_IMPORT RUN_DIR INPUT [IMPORTER_OPTIONS...]
set -euo pipefail
importer="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
rundir="$2"
input="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"
shift 3
extra=("$@")
record="$rundir/.imports"
touch "$record"

# A preview of the caller's that exists is replaced only when asked for.
preview_in_the_way=no
for ((i = 0; i < ${#extra[@]}; i++)); do
  case "${extra[$i]}" in
    -o|--out|--basemap|--raw)
      echo "import_into_rundir.sh: ${extra[$i]} is not for an import into the run directory;" \
        "run veln-import by hand to choose names" >&2
      exit 2 ;;
    --preview)
      if (cd "$rundir" && [ -e "${extra[$((i + 1))]:-}" ]); then preview_in_the_way=yes; fi ;;
  esac
done

# The importer's own default name: lower case, what the console types.
typeable_stem() {
  local stem
  stem="$(basename "$1")"
  stem="${stem%.*}"
  stem="$(printf '%s' "$stem" | tr 'A-Z' 'a-z' | sed 's|[^a-z0-9,.-]|-|g')"
  printf '%s' "${stem:-terrain}"
}

# True when every file this import could write that exists already was made
# by an earlier run here: the importer's names are STEM-N.{raw,vrt,csf,tga}
# (STEM.* for a heightmap of ours), so --overwrite then replaces only those.
only_ours_in_the_way() {
  local stem="$1" n name ext
  for n in "" $(seq 1 15 | awk '{ print "-" 2 ^ $1 }'); do
    name="$stem$n"
    for ext in raw vrt csf tga; do
      if [ -e "$rundir/$name.$ext" ] && ! cut -f2 "$record" | grep -qxF "$name"; then
        return 1
      fi
    done
  done
  return 0
}

args=()
case "$input" in
  *.raw|*.RAW)
    if [ -e "${input%.*}.vrt" ]; then
      args=("${input%.*}.vrt")
    else
      stem="$(typeable_stem "$input")"
      copy="$rundir/$stem.raw"
      # The run directory holds the generated maps already: the same bytes
      # need no copy.
      if [ "$(realpath -m "$input")" != "$(realpath -m "$copy")" ] && ! cmp -s "$input" "$copy"; then
        if [ -e "$copy" ] && ! grep -qxF "$stem" <(cut -f2 "$record"); then
          echo "import_into_rundir.sh: $copy is in the way and was not made by run.sh; move it" >&2
          exit 1
        fi
        cp "$input" "$copy.part$$" && mv "$copy.part$$" "$copy"
      fi
      args=(--raw "$stem.raw" --basemap "$stem.tga")
    fi
    ;;
  *)
    args=("$input")
    ;;
esac

# --overwrite only when nothing but what earlier runs made here is in the way.
stem="$(typeable_stem "${args[${#args[@]}-1]}")"
[ "${args[0]}" = "--raw" ] && stem="$(typeable_stem "${args[1]}")"
if [ "$preview_in_the_way" = no ] && only_ours_in_the_way "$stem" &&
  "$importer" --help | grep -- '--overwrite' >/dev/null; then
  args+=(--overwrite)
fi
args+=("${extra[@]}")

cd "$rundir"
summary="$("$importer" "${args[@]}")" || { printf '%s\n' "$summary" >&2; exit 1; }
printf '%s\n' "$summary" >&2
name="$(printf '%s\n' "$summary" | tail -n 1 | sed -n 's/^script //p')"
if [ -z "$name" ] || [ ! -f "$name.csf" ]; then
  echo "import_into_rundir.sh: the importer named no start script" >&2
  exit 1
fi
awk -F'\t' -v src="$input" '$1 != src' "$record" > "$record.part$$"
printf '%s\t%s\n' "$input" "$name" >> "$record.part$$"
mv "$record.part$$" "$record"
printf '%s\n' "$name"
