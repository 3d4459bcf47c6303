#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build, the sanitizer build and the browser tests.
# Quiet as scripts/play.sh is: on a terminal each build and test run shows its progress on one
# line; each ends in one line of counts, skipped tests with the reasons they gave, and the whole
# run in a summary line. A build that fails prints its whole log; tests that fail print their
# output (the whole log stays in build/PRESET/Testing/Temporary/LastTest.log).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# shellcheck source=scripts/quiet.sh
source scripts/quiet.sh
jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
summary=()
passed_in_all=0
skipped_in_all=0

for preset in default asan; do
  build_log="build/$preset/build.log"
  cmake --preset "$preset" >"$logs/configure-$preset" 2>&1 || {
    cat "$logs/configure-$preset"
    echo "FAILED: configuring the $preset build"
    exit 1
  }
  if ! quietly "Building the $preset build" "$build_log" cmake --build --preset "$preset" -j "$jobs"; then
    cat "$build_log"
    echo "FAILED: the $preset build (log: $build_log)"
    exit 1
  fi
  # The test presets choose what runs (the window and package tests once, in the plain build).
  status=0
  quietly "Testing the $preset build" "$logs/$preset" ctest --preset "$preset" -j "$jobs" || status=$?
  testlog="build/$preset/Testing/Temporary/LastTest.log"
  if [ "$status" -ne 0 ]; then
    # The failing tests' output and ctest's list of them; the passing tests' lines left out.
    grep -v -E '^ *(Start +[0-9]+:|[0-9]+/[0-9]+ Test +#[0-9]+:.* (Passed|Skipped))' "$logs/$preset" || true
    echo "FAILED: the $preset build's tests (whole log: $testlog)"
    exit "$status"
  fi
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$logs/$preset" | tail -1)
  shared=$(sed -n 's/^QUELMO_SHARED_SAMPLES:PATH=//p' "build/$preset/CMakeCache.txt")
  reasons=$(skip_reasons "$logs/$preset" "$testlog" "$(realpath -m "$shared")")
  note=$(skip_note "$reasons")
  skipped=$(sed -n 's/^\([0-9]*\) skipped.*/\1/p' <<<"$note")
  skipped=${skipped:-0}
  line="$preset build: $((total - skipped)) passed${note:+, $note}"
  echo "$line"
  summary+=("$line")
  passed_in_all=$((passed_in_all + total - skipped))
  skipped_in_all=$((skipped_in_all + skipped))
done

# The web player in headless Chromium, compared with the plain build's programs.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
cmake --preset web >"$logs/configure-web" 2>&1 || {
  cat "$logs/configure-web"
  echo "FAILED: configuring the web build"
  exit 1
}
if ! quietly "Building the web player" build/web/build.log cmake --build --preset web -j "$jobs"; then
  cat build/web/build.log
  echo "FAILED: the web build (log: build/web/build.log)"
  exit 1
fi
status=0
quietly "Running the browser tests" "$logs/web" ctest --preset web || status=$?
if [ "$status" -ne 0 ]; then
  cat "$logs/web"
  echo "FAILED: browser tests"
  exit "$status"
fi
# node's own totals, which ctest's verbose output shows behind the test's number.
node_total() { sed -n -E "s/^([0-9]+: )?# $1 ([0-9]+)$/\\2/p" "$logs/web" | awk '{ n += $1 } END { print n + 0 }'; }
web_passed=$(node_total pass)
web_skipped=$(node_total skipped)
line="browser tests: $web_passed passed"
[ "$web_skipped" -gt 0 ] && line+=", $web_skipped skipped"
echo "$line"
summary+=("$line")
passed_in_all=$((passed_in_all + web_passed))
skipped_in_all=$((skipped_in_all + web_skipped))

summary_line=$(IFS=';'; echo "${summary[*]}")
echo "All tests passed: ${summary_line//;/; }."
echo "Total: $passed_in_all passed, 0 failed, $skipped_in_all skipped"
