#!/usr/bin/env bash
# Installs the Debian packages the build, the viewer and the tests need,
# and the checking tools (clang's libFuzzer and sanitizers, valgrind).
# Runs apt-get only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libglfw3-dev libglew-dev libglu1-mesa-dev libgl1-mesa-dev libgl1-mesa-dri
  libopenal-dev libalut-dev
  libgtest-dev libbenchmark-dev
  libfreetype-dev fonts-dejavu-core libstb-dev
  libx11-dev
  xvfb xauth xdotool imagemagick
  libgdal-dev gdal-bin
  libpng-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
  gnuplot-nox
  clang libclang-rt-14-dev llvm valgrind
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
