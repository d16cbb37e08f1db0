#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again:
# it only calls apt when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ pkg-config git python3
  libsdl2-dev nlohmann-json3-dev libconcurrentqueue-dev libxxhash-dev libzstd-dev
  libstb-dev fonts-dejavu-core libfmt-dev libzip-dev zlib1g-dev libimgui-dev
  libvulkan-dev libvulkan-volk-dev glslang-tools glslc spirv-tools spirv-headers vulkan-validationlayers
  libgtest-dev libgmock-dev googletest libbenchmark-dev libancient-dev libshaderc-dev
  xvfb xauth xfonts-base libx11-dev libxcomposite-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix wine wine64
  gcc-mips-linux-gnu binutils-mips-linux-gnu gcc-mips64-linux-gnuabi64 qemu-user
  libasmjit-dev
)
backports_packages=(mesa-vulkan-drivers directx-headers-dev)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# The machine's apt configuration (a test points this at a folder of its own).
apt_etc=${FH_APT_ETC:-/etc/apt}
release=bookworm

# The machine's own Debian source for the release, so its mirror, proxy or
# snapshot serves the backports too: prints "URI KEYRING" (KEYRING "-" when the
# entry names no key file) from the first enabled deb822 ".sources" stanza or
# one-line "sources.list" entry of type deb for the suite; nothing when none.
debian_source() {
  local f
  for f in "$apt_etc"/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$release" '
      function take() {
        if (found == "" && (" " types " ") ~ / deb / && enabled != "no" && (" " suites " ") ~ (" " suite " ") && uris != "") {
          split(uris, u, " ")
          found = u[1] " " (signed ~ /^\// ? signed : "-")
        }
        types = ""; uris = ""; suites = ""; signed = ""; enabled = ""; key = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { take(); next }
      /^[ \t]/ { next }  # continuation of a field (an inline key)
      {
        colon = index($0, ":")
        key = tolower(substr($0, 1, colon - 1))
        value = substr($0, colon + 1)
        gsub(/^[ \t]+|[ \t]+$/, "", value)
        gsub(/[ \t]+/, " ", value)
        if (key == "types") types = value
        else if (key == "uris") uris = value
        else if (key == "suites") suites = value
        else if (key == "signed-by") signed = value
        else if (key == "enabled") enabled = tolower(value)
      }
      END { take(); if (found != "") print found }' "$f" | head -n 1 | grep . && return 0
  done
  for f in "$apt_etc"/sources.list "$apt_etc"/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v suite="$release" '
      /^[ \t]*#/ || $1 != "deb" { next }
      {
        i = 2; signed = "-"
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) {
            option = $i
            gsub(/[][]/, "", option)
            if (option ~ /^signed-by=/) signed = substr(option, 11)
            if ($i ~ /\]$/) { i++; break }
          }
        }
        if ($(i + 1) == suite) { print $i " " signed; exit }
      }' "$f" | grep . && return 0
  done
  return 1
}

# The backports stanza for the machine's Debian source.
backports_source() {
  local source uri keyring
  if ! source=$(debian_source); then
    echo "setup.sh: no Debian source for \"$release\" in $apt_etc (sources.list or sources.list.d/*.sources);" \
         "add your Debian mirror there first" >&2
    return 1
  fi
  read -r uri keyring <<<"$source"
  printf 'Types: deb\nURIs: %s\nSuites: %s-backports\nComponents: main\n' "$uri" "$release"
  if [ "$keyring" != "-" ]; then printf 'Signed-By: %s\n' "$keyring"; fi
}

if [ "${1:-}" = "--print-backports-source" ]; then
  backports_source
  exit
fi

backports_file=$apt_etc/sources.list.d/$release-backports.sources
need_update=0
if [ ! -f "$backports_file" ]; then
  stanza=$(backports_source)
  printf '%s\n' "$stanza" | "${sudo_cmd[@]}" tee "$backports_file" >/dev/null
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# The CPU Vulkan driver must come from backports: bookworm's own build lacks
# descriptor indexing. Its version starts with 25 or later there.
mesa_ok=0
mesa_version=$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null || true)
case "$mesa_version" in
  2[5-9].*|[3-9][0-9].*) mesa_ok=1 ;;
esac

# The D3D12 backend's cross build needs DirectX headers newer than MinGW-w64's, also from
# backports (1.614 or later).
directx_ok=0
directx_version=$(dpkg-query -W -f='${Version}' directx-headers-dev 2>/dev/null || true)
if [ -n "$directx_version" ] && dpkg --compare-versions "$directx_version" ge 1.614; then
  directx_ok=1
fi

if [ ${#missing[@]} -eq 0 ] && [ $mesa_ok -eq 1 ] && [ $directx_ok -eq 1 ]; then
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
if [ $need_update -eq 1 ] || [ ! -d /var/lib/apt/lists ] || [ -z "$(ls /var/lib/apt/lists 2>/dev/null | grep -i backports)" ]; then
  "${sudo_cmd[@]}" apt-get update -q
fi
if [ ${#missing[@]} -ne 0 ]; then
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" || {
    "${sudo_cmd[@]}" apt-get update -q
    "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  }
fi
if [ $mesa_ok -eq 0 ] || [ $directx_ok -eq 0 ]; then
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends -t bookworm-backports "${backports_packages[@]}"
fi
