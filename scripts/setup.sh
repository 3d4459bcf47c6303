#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing;
# with --player, only those that building the programs needs.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libx11-dev
  libpng-dev libgif-dev libimagequant-dev
)
if [ "${1:-}" != "--player" ]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
    clang libclang-rt-14-dev
    xvfb xauth xdotool x11-apps imagemagick openbox
    groff-base dpkg-dev file lintian desktop-file-utils shared-mime-info libglib2.0-bin
    emscripten chromium node-ws
    ffmpeg
  )
  # The browser tests run on node: Debian's, unless one of another origin is there already.
  command -v node >/dev/null || packages+=(nodejs)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
