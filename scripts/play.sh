#!/usr/bin/env bash
# Sets up, builds and plays the project's sample animation; extra arguments are effect keywords.
# The build shows its progress on one line; its whole log is in build/player/build.log and is
# printed when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --player
cmake --preset player >/dev/null
log=build/player/build.log

# shellcheck source=scripts/quiet.sh
source scripts/quiet.sh
if ! quietly "Building quelmo and quelmo-render" "$log" cmake --build --preset player -j "$(nproc)"; then
  cat "$log"
  echo "The build failed (log: $log)." >&2
  exit 1
fi
echo "Built build/player/quelmo and build/player/quelmo-render."
exec build/player/quelmo samples/quelmo.flc "$@"
