#!/usr/bin/env bash
# Sets up, builds and plays the project's sample animation; extra arguments are effect keywords.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --player
cmake --preset player >/dev/null
cmake --build --preset player -j "$(nproc)"
exec build/player/quelmo samples/quelmo.flc "$@"
