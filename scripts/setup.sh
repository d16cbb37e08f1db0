#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again:
# it only calls apt when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ pkg-config git
  libsdl2-dev nlohmann-json3-dev libconcurrentqueue-dev libxxhash-dev libzstd-dev
  libstb-dev libfmt-dev libzip-dev zlib1g-dev
  libvulkan-dev libvulkan-volk-dev glslang-tools glslc spirv-tools spirv-headers vulkan-validationlayers
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  clang libclang-rt-14-dev
)
backports_packages=(mesa-vulkan-drivers)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

backports_file=/etc/apt/sources.list.d/bookworm-backports.sources
need_update=0
if [ ! -f "$backports_file" ]; then
  "${sudo_cmd[@]}" tee "$backports_file" >/dev/null <<'SRC'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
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

if [ ${#missing[@]} -eq 0 ] && [ $mesa_ok -eq 1 ]; then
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
if [ $mesa_ok -eq 0 ]; then
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends -t bookworm-backports "${backports_packages[@]}"
fi
