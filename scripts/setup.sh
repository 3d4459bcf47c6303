#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing;
# with --player, only those that building the programs needs.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libx11-dev libpng-dev libgif-dev
)
if [ "${1:-}" != "--player" ]; then
  packages+=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth xdotool x11-apps imagemagick openbox
    groff-base dpkg-dev file
    emscripten chromium
  )
  # The browser tests' driver comes from npm; a node of another origin brings its own npm.
  command -v npm >/dev/null || packages+=(nodejs npm)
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

# puppeteer-core at the locked version, pointed at the system Chromium (no browser download);
# installed again when the lock file changed.
web="$(dirname "$0")/../web"
if [ "${1:-}" != "--player" ] && ! cmp -s "$web/package-lock.json" "$web/node_modules/.installed-lock.json"; then
  (cd "$web" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error &&
    cp package-lock.json node_modules/.installed-lock.json)
fi
