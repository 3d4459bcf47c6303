#!/bin/bash
# The player's processor use presenting pictures of several sizes, side by side with the floor
# (bench/present_floor.cpp: a bare SDL program that converts the same size of picture through a
# palette into a streaming texture and lets the software renderer stretch it to the same place),
# in one Xvfb of 1280 x 1024 (the window at twice 640 x 480) with openbox, in the window and full
# screen. Rounds are interleaved, so that a change of the machine's load falls on all alike; each
# run is measured over SECONDS after its window showed and a settling time, from /proc (the time
# each of its threads ran, in nanoseconds).
#
#   bench/present_vs_floor.sh [-r ROUNDS] [-s SECONDS] [-b OTHER_QUELMO] [-c CASES] [-m MODES]
#                             BUILD_DIR
#
# CASES: a comma-separated list of castle, sprite, quelmo320 (default all three); MODES: of
# window and fullscreen (default both). OTHER_QUELMO (a build from before a change, say) is
# measured in the same rounds. The sprite is a 128 x 128 FLC made with quelmo-render --encode.
# Prints each run's percent of one core, then each case's means and the player's share of the
# floor's.
set -euo pipefail

rounds=3
seconds=8
other=""
cases="castle,sprite,quelmo320"
modes="window,fullscreen"
while getopts "r:s:b:c:m:" option; do
  case "$option" in
    r) rounds=$OPTARG ;;
    s) seconds=$OPTARG ;;
    b) other=$(realpath "$OPTARG") ;;
    c) cases=$OPTARG ;;
    m) modes=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "usage: $0 [-r ROUNDS] [-s SECONDS] [-b OTHER_QUELMO] [-c CASES] [-m MODES] BUILD_DIR" >&2; exit 2; }
build=$(realpath "$1")
here=$(cd "$(dirname "$0")/.." && pwd)
samples="$here/../shared/flic-samples"
for tool in Xvfb openbox xdotool python3; do
  command -v "$tool" >/dev/null || { echo "$0: needs $tool" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The 128 x 128 sprite: 40 indexed PNGs of a moving pattern, encoded at 25 ms.
python3 - "$work" <<'EOF'
import math, struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
palette = b''.join(bytes([(i * 5) & 255, (i * 3) & 255, (i * 7 + 11) & 255]) for i in range(256))
for k in range(40):
    raw = bytearray()
    for y in range(128):
        raw.append(0)
        raw.extend(int(136 + (math.sin((x + 3 * k) / 9) + math.cos((y - 2 * k) / 7)) * 60) & 255
                   for x in range(128))
    with open('%s/sprite-%02d.png' % (sys.argv[1], k), 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 128, 128, 8, 3, 0, 0, 0))
                  + chunk(b'PLTE', palette) + chunk(b'IDAT', zlib.compress(bytes(raw)))
                  + chunk(b'IEND', b''))
EOF
"$build/quelmo-render" --encode "$work/sprite128.flc" --delay 25 -q "$work"/sprite-*.png

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
unset SDL_VIDEODRIVER
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# A case: its file, then the floor's arguments in the window (size, factor and place on the
# 640 x 480 screen, as the player shows it) and full screen.
declare -A file floorWindow floorFull
file[castle]="$samples/exult_ext_intro_castle.flc"
floorWindow[castle]="320 240 2 0 0"
floorFull[castle]="320 240"
file[sprite]="$work/sprite128.flc"
floorWindow[sprite]="128 128 3 128 48"
floorFull[sprite]="128 128"
file[quelmo320]="$here/samples/quelmo.flc"
floorWindow[quelmo320]="320 200 1 170 150"
floorFull[quelmo320]="320 200"

# Nanoseconds the process's threads have run.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { print sum }'; }

# Runs a command until its window shows, settles, measures; prints percent of one core.
measure() {
  "$@" </dev/null >/dev/null 2>&1 &
  local pid=$!
  pids+=("$pid")
  if ! timeout 20 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1; then
    echo "$0: no window from $*" >&2
    exit 1
  fi
  sleep 2.5
  local before start after end
  before=$(cpu_ns "$pid")
  start=$(date +%s.%N)
  sleep "$seconds"
  after=$(cpu_ns "$pid")
  end=$(date +%s.%N)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  python3 -c "print('%.2f' % (($after - $before) / 1e9 / ($end - $start) * 100))"
}

results="$work/results"
: >"$results"
for round in $(seq "$rounds"); do
  for case in ${cases//,/ }; do
    for mode in ${modes//,/ }; do
      effect=(); floor=(${floorWindow[$case]})
      if [ "$mode" = fullscreen ]; then effect=(fullscreen); floor=(${floorFull[$case]}); fi
      contenders=("player:$build/quelmo" "floor:")
      [ -n "$other" ] && contenders+=("other:$other")
      for contender in "${contenders[@]}"; do
        name=${contender%%:*}
        binary=${contender#*:}
        if [ "$name" = floor ]; then
          cpu=$(measure "$build/bench/present_floor" "$mode" "${floor[@]}")
        else
          cpu=$(measure "$binary" --no-config "${file[$case]}" "${effect[@]}")
        fi
        echo "round $round $case $mode $name $cpu"
        echo "$case $mode $name $cpu" >>"$results"
      done
    done
  done
done

python3 - "$results" <<'EOF'
import collections, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    case, mode, name, cpu = line.split()
    runs[(case, mode, name)].append(float(cpu))
mean = lambda values: sum(values) / len(values)
print('%-10s %-10s %-8s %-16s %s' % ('case', 'mode', 'who', 'mean % (range)', 'per floor'))
for (case, mode, name), values in sorted(runs.items()):
    floor = mean(runs[(case, mode, 'floor')])
    print('%-10s %-10s %-8s %5.2f (%.2f-%.2f)  %.2fx' % (case, mode, name, mean(values),
          min(values), max(values), mean(values) / floor))
EOF
