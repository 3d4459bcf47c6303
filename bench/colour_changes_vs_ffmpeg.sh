#!/usr/bin/env bash
# quelmo-render --decoded --gif beside ffmpeg, in one run, on the worst case of colour changes:
# an FLC of 4096 x 4096 whose frames after the first change colour 0 only, so that every pixel
# shows a new colour and no index changes (written here, 30,898 bytes for 1,000 frames).
# Prints wall and processor time, peak memory and GIF bytes of each. Needs ffmpeg, python3 and
# /usr/bin/time.
#
#   bench/colour_changes_vs_ffmpeg.sh [BUILD_DIR] [FRAMES]    (build/default, 1000 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
frames=${2:-1000}
render="$build/quelmo-render"
for tool in ffmpeg python3 /usr/bin/time "$render"; do
  command -v "$tool" >/dev/null || { echo "colour_changes_vs_ffmpeg: $tool is needed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/colours.flc" "$frames" <<'PYTHON'
import struct, sys
def chunk(kind, data):
    data += b'\0' * (len(data) % 2)
    return struct.pack('<IH', 6 + len(data), kind) + data
def colours(first, rgbs):  # one COLOR_256 packet
    return chunk(4, struct.pack('<HBB', 1, first, len(rgbs) & 0xFF) + b''.join(bytes(c) for c in rgbs))
def frame(chunks):
    body = b''.join(chunks)
    return struct.pack('<IHH8x', 16 + len(body), 0xF1FA, len(chunks)) + body
count = int(sys.argv[2])
frames = [frame([colours(0, [(i, 255 - i, (7 * i) & 255) for i in range(256)]), chunk(13, b'')])]
frames += [frame([colours(0, [((3 * k) & 255, (5 * k) & 255, (11 * k) & 255)])]) for k in range(1, count)]
body = b''.join(frames)
header = struct.pack('<IHHHHHHI', 128 + len(body), 0xAF12, count, 4096, 4096, 8, 0, 40)
open(sys.argv[1], 'wb').write(header + b'\0' * (128 - len(header)) + body)
PYTHON

report() {  # NAME TIME_LOG GIF
  awk -F': ' -v name="$1" -v bytes="$(stat -c %s "$3")" '
    /User time/ {u = $2} /System time/ {s = $2} /Maximum resident/ {m = $2}
    /Elapsed \(wall clock\)/ {n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i]}
    END {printf "%-14s wall %8.1f s  processor %8.1f s  peak %5d MB  GIF %10d bytes\n",
         name, w, u + s, m / 1024, bytes}' "$2"
}
echo "$(stat -c %s "$work/colours.flc") bytes, $frames frames of 4096 x 4096"
/usr/bin/time -v "$render" --decoded --gif "$work/quelmo.gif" "$work/colours.flc" 2>"$work/quelmo.time"
/usr/bin/time -v ffmpeg -nostdin -loglevel error -i "$work/colours.flc" "$work/ffmpeg.gif" 2>"$work/ffmpeg.time"
report quelmo-render "$work/quelmo.time" "$work/quelmo.gif"
report ffmpeg "$work/ffmpeg.time" "$work/ffmpeg.gif"
