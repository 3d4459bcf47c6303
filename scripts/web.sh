#!/usr/bin/env bash
# Builds the web player (preset web) and serves it on this machine only: prints the page's URL
# and serves until Ctrl-C. The folder build/web/site can be put on any static web server.
# Usage: scripts/web.sh [PORT]   (8015 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1:-8015}"
# Emscripten's JavaScript tools find their modules (acorn) here when node is not Debian's own.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
cmake --preset web >/dev/null
cmake --build --preset web -j "$(nproc)"
echo "Quelmo web player: http://127.0.0.1:${port}/  (the sample: http://127.0.0.1:${port}/?file=quelmo.flc&effects=intv)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build/web/site
