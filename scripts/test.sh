#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build, then the sanitizer build. Ends with one
# line that says what passed; a failing test prints its output, the others only their count.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
summary=()
for preset in default asan; do
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # The test presets choose what runs (the window and package tests once, in the plain build).
  echo "=== $preset tests"
  status=0
  ctest --preset "$preset" -j "$jobs" --progress </dev/null >"$logs/$preset" 2>&1 || status=$?
  # The per-test lines stay in the log; failures, skips and the totals are shown.
  grep -v -E '^ *(Start +[0-9]+:|[0-9]+/[0-9]+ Test +#[0-9]+:.* Passed)' "$logs/$preset" | grep -v '^\[' || true
  if [ "$status" -ne 0 ]; then
    echo "FAILED: $preset build (whole log: build/$preset/Testing/Temporary/LastTest.log)"
    exit "$status"
  fi
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$logs/$preset" | tail -1)
  skipped=$(grep -c '(Skipped)' "$logs/$preset" || true)
  line="$preset build: $((total - skipped)) passed"
  [ "$skipped" -gt 0 ] && line+=" ($skipped skipped)"
  summary+=("$line")
done
# The web player in headless Chromium, compared with the plain build's programs.
echo "=== web build and browser tests"
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
status=0
ctest --preset web </dev/null >"$logs/web" 2>&1 || status=$?
# node's own totals, which ctest's verbose output shows behind the test's number.
sed -n -E 's/^([0-9]+: )?(# (tests|pass|fail|cancelled|skipped) )/\2/p' "$logs/web"
if [ "$status" -ne 0 ]; then
  cat "$logs/web"
  echo "FAILED: browser tests"
  exit "$status"
fi
summary+=("browser tests: $(sed -n -E 's/^([0-9]+: )?# pass //p' "$logs/web") passed")

summary_line=$(IFS=';'; echo "${summary[*]}")
echo "All tests passed: ${summary_line//;/; }."
