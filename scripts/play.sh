#!/usr/bin/env bash
# Sets up, builds and plays the project's sample animation; extra arguments are effect keywords.
# The build shows its progress on one line; its whole log is in build/player/build.log and is
# printed when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --player
cmake --preset player >/dev/null
log=build/player/build.log

# Reads the build's output and keeps only a percentage, rewritten in place on a terminal.
progress() {
  local line shown=""
  while IFS= read -r line; do
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
      shown="${BASH_REMATCH[1]}%"
    elif [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      shown="${BASH_REMATCH[1]}/${BASH_REMATCH[2]}"
    else
      continue
    fi
    [ -t 1 ] && printf '\rBuilding quelmo and quelmo-render: %s' "$shown"
  done
  [ -t 1 ] && printf '\r\033[K'
  return 0
}

if ! cmake --build --preset player -j "$(nproc)" 2>&1 | tee "$log" | progress; then
  cat "$log"
  echo "The build failed (log: $log)." >&2
  exit 1
fi
echo "Built build/player/quelmo and build/player/quelmo-render."
exec build/player/quelmo samples/quelmo.flc "$@"
