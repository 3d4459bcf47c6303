#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build, then the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
for preset in default asan; do
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # The window and package tests run once, in the plain build.
  exclude=()
  [ "$preset" = asan ] && exclude=(-LE "e2e|package")
  ctest --preset "$preset" -j "$jobs" "${exclude[@]}"
done
