#!/usr/bin/env bash
# The renderer's folders are layers: a file may include headers of its own folder and of
# folders on lower layers, never of a folder on its own layer or above. This script is where
# the order is written down; it prints the order and fails on every include that goes up or
# sideways, and on a folder of renderer/ that has no place in the order.
# Usage: check_layers.sh [--graph]   --graph: also print the includes counted between folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
renderer="$root/renderer"

# Bottom first. Folders on one line share a layer and do not include each other.
layers=(
  "rhi"            # the render interface every backend implements
  "inspector"      # the inspector's Dear ImGui host and the render-backend interface it draws through
  "vulkan d3d12"   # the backends
  "common"         # records the interpreter writes and the frame renderer reads, console memory, settings, threads
  "shaders"        # built-in and raster shaders, pipelines, descriptor sets, the shader cache
  "textures"       # the texture cache, TMEM hashes and texture packs
  "framebuffer"    # framebuffers, render targets, their storage and copies
  "workload"       # workloads, their queues and the frame renderer that draws them
  "tools"          # the developer tools' presets, debugger and windows
  "display_list"   # the display-list interpreter and the renderer state it drives
  "app"            # the application, which builds and runs all of the above
)

graph=0
case "${1:-}" in
  --graph) graph=1 ;;
  "") ;;
  *) echo "usage: $0 [--graph]" >&2; exit 2 ;;
esac

declare -A level
for i in "${!layers[@]}"; do
  for folder in ${layers[$i]}; do
    level[$folder]=$i
  done
done

echo "Renderer layers, top first (each folder includes only folders on lower lines):"
for ((i = ${#layers[@]} - 1; i >= 0; i--)); do
  printf '  %2d  %s\n' "$i" "${layers[$i]}"
done

status=0
folders=()
for dir in "$renderer"/*/; do
  folder=$(basename "$dir")
  folders+=("$folder")
  if [ -z "${level[$folder]+x}" ]; then
    echo "renderer/$folder/ has no layer: add it to the order in scripts/check_layers.sh" >&2
    status=1
  fi
done

# Every include of a renderer folder as "file:line:folder/rest".
declare -A counts
violations=0
while IFS= read -r match; do
  file=${match%%:*}
  rest=${match#*:}
  line=${rest%%:*}
  text=${rest#*:}
  [[ $text =~ \"([^/\"]+)/ ]] || continue
  target=${BASH_REMATCH[1]}
  relative=${file#"$renderer"/}
  source=${relative%%/*}
  [ "$target" = "$source" ] && continue
  [ -d "$renderer/$target" ] || continue
  counts["$source -> $target"]=$((${counts["$source -> $target"]:-0} + 1))
  if [ -n "${level[$source]+x}" ] && [ -n "${level[$target]+x}" ] &&
    [ "${level[$target]}" -ge "${level[$source]}" ]; then
    echo "renderer/$relative:$line: $source/ (layer ${level[$source]}) includes $target/ (layer ${level[$target]}): ${text#"${text%%[![:space:]]*}"}" >&2
    violations=$((violations + 1))
  fi
done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.c' --include='*.inl' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+/' "$renderer" | sort)

if [ "$graph" -eq 1 ]; then
  echo "Includes between folders:"
  for key in "${!counts[@]}"; do
    printf '  %-30s %4d\n' "$key" "${counts[$key]}"
  done | sort
fi

if [ "$violations" -gt 0 ]; then
  echo "$violations include(s) go up or sideways between the renderer's layers" >&2
  status=1
elif [ "$status" -eq 0 ]; then
  echo "No include goes up a layer (${#folders[@]} folders)."
fi
exit "$status"
