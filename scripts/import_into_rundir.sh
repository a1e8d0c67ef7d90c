#!/usr/bin/env bash
# Imports an elevation file into a run directory and prints the name of the
# start script it made there (NAME, for "script NAME" or "VelnFramework
# NAME.csf"); the importer's summary goes to standard error.
#
# A heightmap .raw of ours is imported through the georeferencing file
# beside it (NAME.vrt) when there is one; without one it is copied in and
# given a base map and a start script as it is.
#
# Running it again on the same file replaces what the earlier run made, and
# nothing else. The importer itself says which files the import will write
# (veln-import --print-names). The run directory's .imports lists every file
# made here with what it was when made (device, inode, size, modification
# time), so a file counts as made here only while it is unchanged. When every
# file the import will write that exists already counts so, the importer is
# given --overwrite; any other file in the way stops the import with its name.
#
# .imports holds NUL-ended fields (a name may hold any other byte): the line
# "veln-import-record 1", then a name and its identity for each file. A list
# that is not exactly that stops the import: it never counts more files as
# made here than it names.
#
# IMPORTER_OPTIONS go to veln-import as they are (files they name are taken
# from the run directory unless absolute). Options that name the map's own
# files are refused: the viewer finds the map under the importer's names.
# Usage: import_into_rundir.sh VELN_IMPORT RUN_DIR INPUT [IMPORTER_OPTIONS...]
set -euo pipefail

fail() {
  printf 'import_into_rundir.sh: %s\n' "$1" >&2
  exit 1
}

# The absolute form of a path in REPLY, whole whatever bytes it holds (a
# command substitution alone would drop a trailing line break).
absolute_path() {
  REPLY="$(realpath -s -- "$1" && printf x)"
  REPLY="${REPLY%$'\n'x}"
}

absolute_path "$1"; importer="$REPLY"
absolute_path "$2"; rundir="$REPLY"
absolute_path "$3"; input="$REPLY"
shift 3
extra=("$@")
for option in "${extra[@]}"; do
  case "$option" in
    -o|--out|--basemap|--raw|--print-names|--overwrite|--)
      fail "$option is not for an import into the run directory; run veln-import by hand to choose names" ;;
  esac
done
record="$rundir/.imports"
record_format="veln-import-record 1"

# What is under a name now: device, inode, size and modification time of the
# name itself (a link is not followed); "" when nothing is.
identity() {
  stat -c '%d:%i:%s:%.9Y' -- "$1" 2>/dev/null || true
}

# The record, read into `made` (name -> identity).
declare -A made=()
read_record() {
  if [ ! -e "$record" ] && [ ! -L "$record" ]; then return 0; fi
  if [ ! -f "$record" ] || [ -L "$record" ]; then
    fail "$record is not a regular file; move it away"
  fi
  # An empty list is what earlier versions of this script started with.
  if [ ! -s "$record" ]; then return 0; fi
  local fields=() i
  mapfile -d '' -t fields < "$record"
  local unreadable="$record is not a list of files this script made (one from an earlier run.sh, or damaged): \
no file in $rundir counts as made by run.sh while it is there. Check the files there and remove it."
  if [ "${fields[0]}" != "$record_format" ] || [ -n "$(tail -c 1 -- "$record" | tr -d '\0')" ] ||
    (( (${#fields[@]} - 1) % 2 != 0 )); then
    fail "$unreadable"
  fi
  for (( i = 1; i < ${#fields[@]}; i += 2 )); do
    if [ -z "${fields[i]}" ] || ! [[ "${fields[i + 1]}" =~ ^[0-9]+:[0-9]+:[0-9]+:[0-9]+\.[0-9]+$ ]]; then
      fail "$unreadable"
    fi
    made["${fields[i]}"]="${fields[i + 1]}"
  done
}

# A name as the importer prints it, relative to the run directory.
in_rundir() {
  if [[ "$1" == /* ]]; then REPLY="$1"; else REPLY="$rundir/$1"; fi
}

# True when the file under `name` was made here and has not changed since.
made_here() {
  in_rundir "$1"
  [ "${made[$1]+set}" = set ] && [ "${made[$1]}" = "$(identity "$REPLY")" ]
}

# For a copy of a heightmap: a name of small letters, digits and , . - (each
# other byte becomes -), as the importer makes its own names.
typeable_stem() {
  local stem
  stem="${1##*/}"
  stem="${stem%.*}"
  stem="$(printf '%s' "$stem" | LC_ALL=C tr 'A-Z' 'a-z' | LC_ALL=C tr -c 'a-z0-9,.-' '-'; printf x)"
  stem="${stem%x}"
  printf '%s' "${stem:-terrain}"
}

read_record

args=()
copy=""
case "$input" in
  *.raw|*.RAW)
    if [ -e "${input%.*}.vrt" ]; then
      args=("${input%.*}.vrt")
    else
      stem="$(typeable_stem "$input")"
      # The run directory holds the generated maps already: the same bytes
      # need no copy.
      if [ "$(realpath -m -- "$input")" != "$(realpath -m -- "$rundir/$stem.raw")" ] &&
        ! cmp -s -- "$input" "$rundir/$stem.raw"; then
        copy="$stem.raw"
      fi
      args=(--raw "$stem.raw" --basemap "$stem.tga")
    fi
    ;;
  *)
    args=("$input")
    ;;
esac
args+=("${extra[@]}")

# The files this import writes, as the importer names them.
listing="$(mktemp)"
trap 'rm -f -- "$listing"' EXIT
(cd "$rundir" && "$importer" --print-names "${args[@]}") > "$listing"
names=()
mapfile -d '' -t names < "$listing"
[ -n "$copy" ] && names+=("$copy")

# --overwrite only when nothing but what earlier runs made here is in the way.
overwrite=()
for name in "${names[@]}"; do
  in_rundir "$name"
  if [ -e "$REPLY" ] || [ -L "$REPLY" ]; then
    if ! made_here "$name"; then
      fail "$REPLY is in the way and was not made by run.sh (or has changed since); move it"
    fi
    overwrite=(--overwrite)
  fi
done

if [ -n "$copy" ]; then
  # Copied under a name of its own and renamed into place whole; mktemp
  # makes it for its owner only, a copy gets the mode any new file would.
  part="$(mktemp -- "$rundir/.veln-copy-XXXXXX")"
  if ! { cp -- "$input" "$part" && chmod "$(printf '%04o' $(( 0666 & ~0$(umask) )))" -- "$part" &&
    mv -f -- "$part" "$rundir/$copy"; }; then
    rm -f -- "$part"
    fail "cannot copy $input into $rundir"
  fi
fi

cd "$rundir"
summary="$("$importer" "${args[@]}" "${overwrite[@]}")" || { printf '%s\n' "$summary" >&2; exit 1; }
printf '%s\n' "$summary" >&2
name="$(printf '%s\n' "$summary" | tail -n 1 | sed -n 's/^script //p')"
if [ -z "$name" ] || [ ! -f "$name.csf" ]; then
  fail "the importer named no start script"
fi

# The record again: what it held that is still as it was, and what this
# import wrote, as it is now.
declare -A wrote=()
for written in "${names[@]}"; do wrote["$written"]=1; done
part="$(mktemp -- "$rundir/.imports-XXXXXX")"
{
  printf '%s\0' "$record_format"
  for earlier in "${!made[@]}"; do
    if [ "${wrote[$earlier]+set}" != set ] && made_here "$earlier"; then
      printf '%s\0%s\0' "$earlier" "${made[$earlier]}"
    fi
  done
  for written in "${names[@]}"; do
    in_rundir "$written"
    now="$(identity "$REPLY")"
    if [ -n "$now" ]; then printf '%s\0%s\0' "$written" "$now"; fi
  done
} > "$part"
mv -f -- "$part" "$record"
printf '%s\n' "$name"
