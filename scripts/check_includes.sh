#!/usr/bin/env bash
# Checks the includes of the viewer's layers (docs/architecture.md, "Layers"):
# no file includes a layer above its own, and no files include each other in
# a circle. The build refuses an include that runs back up as well (each
# library sees only its own and lower layers' headers); this check also
# names the file and catches circles within a layer.
set -euo pipefail
cd "$(dirname "$0")/.."

# Which layers each layer's files may include, besides its own.
declare -A may=(
  [base]=""
  [render]="base"
  [camera]="render base"
  [terrain]="camera render base"
  [console]="render base"
  [sound]="base"
  [video]="base"
  [app]="terrain console sound video camera render base"
)

status=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for layer in "${!may[@]}"; do
  while IFS= read -r file; do
    echo "${file%.*} ${file%.*}" >> "$edges"
    while IFS= read -r included; do
      target_layer="${included%%/*}"
      if [ "$target_layer" = "$included" ]; then
        # A bare name is a header beside the file.
        included="$(dirname "$file")/$included"
        target_layer="$layer"
      fi
      if [ "$target_layer" != "$layer" ] && [[ " ${may[$layer]} " != *" $target_layer "* ]]; then
        echo "$file includes $included: $layer may not include $target_layer" >&2
        status=1
      fi
      echo "${file%.*} ${included%.*}" >> "$edges"
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$layer" -name '*.h' -o -name '*.cpp' | sort)
done

# A header and its source are one unit (Console.h with Console.cpp): two
# units that include each other's headers are a circle, even when no header
# includes itself.
if ! tsort "$edges" > /dev/null 2> "$edges.loop"; then
  echo "include circle:" >&2
  cat "$edges.loop" >&2
  status=1
fi
rm -f "$edges.loop"
[ "$status" -eq 0 ] && echo "includes: every layer includes only itself and the layers below; no circle"
exit "$status"
