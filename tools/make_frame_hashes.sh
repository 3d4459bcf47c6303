#!/bin/sh
# Writes flic/tests/sample_frame_hashes.tsv: for every 320 x 200 FLIC in the shared sample folder
# and the project's own samples, one row per picture of the play order (the file's frameCount
# records, then the first record again), hashed from Debian's ffmpeg decoding the file. The
# table lets the decoders be checked against a decoder written by someone else.
#
# usage: tools/make_frame_hashes.sh [SHARED_SAMPLES_DIR] > flic/tests/sample_frame_hashes.tsv
#
# ffmpeg's pal8 rawvideo output is, per frame, 320 x 200 palette indices followed by 256 palette
# entries of 4 bytes (blue, green, red, alpha), with 8-bit components. It widens 6-bit COLOR_64
# values as (v << 2) | (v >> 4) and keeps COLOR_256 values as they are, so v >> 2 is exactly the
# 6-bit value the colour registers hold in both cases. Columns:
#   file     name of the sample
#   frame    1-based position in the play order (frameCount + 1 rows: the last is the wrap back)
#   ffmpeg   the ffmpeg frame the hashes come from: the same position, except that in a file
#            without a ring frame the wrap row takes ffmpeg's first frame (a full picture)
#   pixels   CRC-32 (zlib) of the 64000 palette indices
#   colours  CRC-32 of the 64000 pixels as 6-bit red, green, blue bytes (indices looked up in
#            the palette), so palette entries no pixel uses play no part
set -eu
shared=${1:-$(dirname "$0")/../../shared/flic-samples}
project=$(dirname "$0")/../samples
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }

printf 'file\tframe\tffmpeg\tpixels\tcolours\n'
for path in "$shared"/*.fli "$shared"/*.FLI "$shared"/*.flc "$shared"/*.FLC "$project"/*.flc "$project"/*.fli; do
  [ -f "$path" ] || continue
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$path" 2>/dev/null || true)
  [ "$size" = "320,200" ] || continue
  ffmpeg -v error -i "$path" -f rawvideo -pix_fmt pal8 -fps_mode passthrough - |
    python3 -c '
import struct, sys, zlib
name, path = sys.argv[1], sys.argv[2]
with open(path, "rb") as f:
    frame_count = struct.unpack("<H", f.read(8)[6:8])[0]
raw = sys.stdin.buffer.read()
size = 64000 + 1024
frames = [raw[k * size:(k + 1) * size] for k in range(len(raw) // size)]
records = frame_count if 0 < frame_count <= len(frames) else len(frames)
order = list(range(records))
order.append(records if records < len(frames) else 0)
for position, k in enumerate(order, 1):
    frame = frames[k]
    pixels = frame[:64000]
    pal = frame[64000:]
    six = [bytes((pal[4 * i + 2] >> 2, pal[4 * i + 1] >> 2, pal[4 * i] >> 2)) for i in range(256)]
    colours = b"".join(six[p] for p in pixels)
    print("%s\t%d\t%d\t%08x\t%08x" % (name, position, k + 1, zlib.crc32(pixels), zlib.crc32(colours)))
' "$(basename "$path")" "$path"
done
