#!/usr/bin/env bash
# Sets up, builds and plays the project's sample animation; extra arguments are effect keywords.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target quelmo
exec build/default/quelmo samples/quelmo.flc "$@"
