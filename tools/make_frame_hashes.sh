#!/bin/sh
# Writes flic/tests/sample_frame_hashes.tsv: hashes of Debian's ffmpeg's pictures of every
# 320 x 200 FLIC (the size the player plays) in the shared sample folder and the project's own
# samples, one row per picture of the play order (the file's frameCount records, then the first
# record again). With --other-sizes, flic/tests/sample_frame_hashes_other_sizes.tsv instead: the
# files of every other size that ffmpeg decodes, one row per frame chunk in the file, in order,
# the ring frame included. The tables let the decoders be checked against a decoder written by
# someone else.
#
# usage: tools/make_frame_hashes.sh [SHARED_SAMPLES_DIR] > flic/tests/sample_frame_hashes.tsv
#        tools/make_frame_hashes.sh --other-sizes [SHARED_SAMPLES_DIR] \
#          > flic/tests/sample_frame_hashes_other_sizes.tsv
#
# ffmpeg's pal8 rawvideo output is, per frame, width x height palette indices followed by 256 palette
# entries of 4 bytes (blue, green, red, alpha), with 8-bit components. It widens 6-bit COLOR_64
# values as (v << 2) | (v >> 4) and keeps COLOR_256 values as they are, so v >> 2 is exactly the
# 6-bit value the colour registers hold in both cases. Columns:
#   file     name of the sample
#   frame    1-based position in the play order (frameCount + 1 rows: the last is the wrap back),
#            or in the file's frame chunks (--other-sizes)
#   ffmpeg   the ffmpeg frame the hashes come from: the same position, except that in a file
#            without a ring frame the wrap row takes ffmpeg's first frame (a full picture)
#   pixels   CRC-32 (zlib) of the width x height palette indices
#   colours  CRC-32 of the pixels as 6-bit red, green, blue bytes (indices looked up in
#            the palette), so palette entries no pixel uses play no part
set -eu
other_sizes=false
if [ "${1:-}" = --other-sizes ]; then
  other_sizes=true
  shift
fi
shared=${1:-$(dirname "$0")/../../shared/flic-samples}
project=$(dirname "$0")/../samples
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }

printf 'file\tframe\tffmpeg\tpixels\tcolours\n'
for path in "$shared"/*.fli "$shared"/*.FLI "$shared"/*.flc "$shared"/*.FLC "$project"/*.flc "$project"/*.fli; do
  [ -f "$path" ] || continue
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$path" 2>/dev/null || true)
  [ -n "$size" ] || continue
  if [ "$size" = "320,200" ] && $other_sizes; then continue; fi
  if [ "$size" != "320,200" ] && ! $other_sizes; then continue; fi
  ffmpeg -v error -i "$path" -f rawvideo -pix_fmt pal8 -fps_mode passthrough - 2>/dev/null |
    python3 -c '
import struct, sys, zlib
name, path = sys.argv[1], sys.argv[2]
width, height = (int(v) for v in sys.argv[3].split(","))
with open(path, "rb") as f:
    frame_count = struct.unpack("<H", f.read(8)[6:8])[0]
raw = sys.stdin.buffer.read()
count = width * height
size = count + 1024
frames = [raw[k * size:(k + 1) * size] for k in range(len(raw) // size)]
if (width, height) == (320, 200):
    records = frame_count if 0 < frame_count <= len(frames) else len(frames)
    order = list(range(records))
    order.append(records if records < len(frames) else 0)
else:
    order = list(range(len(frames)))
for position, k in enumerate(order, 1):
    frame = frames[k]
    pixels = frame[:count]
    pal = frame[count:]
    six = [bytes((pal[4 * i + 2] >> 2, pal[4 * i + 1] >> 2, pal[4 * i] >> 2)) for i in range(256)]
    colours = b"".join(six[p] for p in pixels)
    print("%s\t%d\t%d\t%08x\t%08x" % (name, position, k + 1, zlib.crc32(pixels), zlib.crc32(colours)))
' "$(basename "$path")" "$path" "$size"
done
