#!/usr/bin/env bash
# The renderer's folders are layers: a file may include headers of its own folder and of
# folders on lower layers, never of a folder on its own layer or above. This script is where
# the order is written down; it prints the order and fails on every include that goes up or
# sideways, on a folder of renderer/ that has no place in the order, and on a source or header
# file at the root of renderer/, which belongs to no folder.
#
# An include is followed as the compiler finds it: a quoted one first beside the including
# file, then from renderer/ (the renderer's include root), an angled one from renderer/ only
# where that file exists (otherwise it is a system header, as <vulkan/vulkan.h> is). Paths are
# normalised, so "../common/x.h" counts as an include of common/.
#
# A path may hold any character but NUL and "/" (a checkout under "a:b/", a file named "x:1.h"),
# so paths travel NUL-separated and are never split on ":", spaces or newlines.
# Usage: check_layers.sh [--graph] [--renderer DIR]
#   --graph          also print the includes counted between folders
#   --renderer DIR   check DIR instead of the project's renderer/ (for the script's own tests)
set -euo pipefail
# Byte-wise classes and order, whatever the caller's locale.
export LC_ALL=C

# The absolute path of folder $1, in `absolute`; the "." keeps a trailing newline of the name
# from being stripped by the command substitution.
absolute_folder() {
  absolute=$(CDPATH='' cd -- "$1" && pwd && echo .)
  absolute=${absolute%$'\n.'}
}

case $0 in
  */*) absolute_folder "${0%/*}/.." ;;
  *) absolute_folder .. ;;
esac
renderer="$absolute/renderer"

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

# Every extension the build compiles or includes: C and C++ sources and headers, and shaders.
extensions=(c cc cpp cxx h hh hpp hxx inl ipp glsl comp frag vert hlsl)

graph=0
while [ $# -gt 0 ]; do
  case "$1" in
    --graph) graph=1 ;;
    --renderer)
      [ $# -ge 2 ] || { echo "usage: $0 [--graph] [--renderer DIR]" >&2; exit 2; }
      absolute_folder "$2"
      renderer=$absolute
      shift
      ;;
    *) echo "usage: $0 [--graph] [--renderer DIR]" >&2; exit 2 ;;
  esac
  shift
done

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
  [ -d "$dir" ] || continue
  folder=${dir%/}
  folder=${folder##*/}
  folders+=("$folder")
  if [ -z "${level[$folder]+x}" ]; then
    echo "renderer/$folder/ has no layer: add it to the order in scripts/check_layers.sh" >&2
    status=1
  fi
done

names=()
for extension in "${extensions[@]}"; do
  names+=(-o -name "*.$extension")
done
names=("${names[@]:1}")
while IFS= read -r -d '' file; do
  echo "renderer/${file#"$renderer"/} lies at the root of renderer/, outside every layer: move it into a folder" >&2
  status=1
done < <(find "$renderer" -maxdepth 1 -type f \( "${names[@]}" \) -print0 | sort -z)

# The path with "." and ".." components and repeated slashes resolved, without looking at the
# file system; a ".." above the start is kept, so such a path stays outside.
normalise() {
  local rest=$1/ part
  local -a kept=()
  while [ -n "$rest" ]; do
    part=${rest%%/*}
    rest=${rest#*/}
    case "$part" in
      "" | .) ;;
      ..)
        if [ ${#kept[@]} -gt 0 ] && [ "${kept[-1]}" != .. ]; then
          unset 'kept[-1]'
        else
          kept+=(..)
        fi
        ;;
      *) kept+=("$part") ;;
    esac
  done
  local IFS=/
  normalised="${kept[*]}"
}

# The renderer folder an include reaches, in `target`; empty when it reaches none.
resolve() {
  local relative=$1 quote=$2 path=$3
  target=""
  if [ "$quote" = '"' ]; then
    normalise "${relative%/*}/$path"
    if [[ $normalised == */* && $normalised != ../* && -f "$renderer/$normalised" ]]; then
      target=${normalised%%/*}
      return
    fi
  fi
  normalise "$path"
  # A file with no folder is beside the includer, generated or a system header; a path that
  # climbs out of renderer/ reaches none of its folders.
  [[ $normalised == */* && $normalised != ../* ]] || return 0
  local folder=${normalised%%/*}
  [ -d "$renderer/$folder" ] || return 0
  if [ "$quote" = '<' ] && [ ! -f "$renderer/$normalised" ]; then
    return 0
  fi
  target=$folder
}

# Every include in the files of renderer/'s folders, file by file in sorted order: grep -Z ends
# each file name with a NUL instead of ":", and "line:text" follows up to the newline (-a reads a
# file with a stray NUL or odd byte as text rather than as a binary file whose lines are not shown).
declare -A counts
include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]+)[">]'
violations=0
while IFS= read -r -d '' file && IFS= read -r match; do
  line=${match%%:*}
  text=${match#*:}
  [[ $text =~ $include_pattern ]] || continue
  quote=${BASH_REMATCH[1]}
  relative=${file#"$renderer"/}
  source=${relative%%/*}
  resolve "$relative" "$quote" "${BASH_REMATCH[2]}"
  [ -n "$target" ] || continue
  [ "$target" = "$source" ] && continue
  counts["$source -> $target"]=$((${counts["$source -> $target"]:-0} + 1))
  if [ -n "${level[$source]+x}" ] && [ -n "${level[$target]+x}" ] &&
    [ "${level[$target]}" -ge "${level[$source]}" ]; then
    echo "renderer/$relative:$line: $source/ (layer ${level[$source]}) includes $target/ (layer ${level[$target]}): ${text#"${text%%[![:space:]]*}"}" >&2
    violations=$((violations + 1))
  fi
done < <(find "$renderer" -mindepth 2 -type f \( "${names[@]}" \) -print0 | sort -z |
  xargs -0 -r grep -anHZE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' --)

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
