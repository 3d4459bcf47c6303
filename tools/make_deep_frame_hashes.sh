#!/bin/sh
# Writes encode/tests/deep_frame_hashes.tsv: hashes of Debian's ffmpeg's pictures of the FLCs of
# 15, 16 and 24 bits a pixel that tools/make_deep_flics writes and of the hand-made ones among the
# fuzz seeds (fuzz/corpus/flic/deep_*.flc, which mix 8-bit chunks into such files), every frame
# chunk, the ring frame included, so that the writer and the decoder are checked against a decoder written by someone
# else even where ffmpeg is not installed. Columns:
#   file    the generated file
#   frame   1-based frame chunk
#   native  CRC-32 (zlib) of ffmpeg's pixels in the file's own layout (rgb555le, rgb565le, bgr24)
#   rgb     CRC-32 of the same pixels as ffmpeg's rgb24
#
# usage: tools/make_deep_frame_hashes.sh build/default/tools/make_deep_flics \
#          > encode/tests/deep_frame_hashes.tsv
set -eu
maker=$1
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$maker" "$dir"
printf 'file\tframe\tnative\trgb\n'
for path in "$dir"/*.flc "$(dirname "$0")"/../fuzz/corpus/flic/deep_*.flc; do
  name=$(basename "$path")
  depth=${name%.flc}
  depth=${depth##*_}
  case $depth in
    15) format=rgb555le ;;
    16) format=rgb565le ;;
    *) format=bgr24 ;;
  esac
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$path")
  ffmpeg -v error -i "$path" -f rawvideo -pix_fmt "$format" - > "$dir/native"
  ffmpeg -v error -i "$path" -f rawvideo -pix_fmt rgb24 - > "$dir/rgb"
  python3 - "$name" "$size" "$depth" "$dir/native" "$dir/rgb" <<'PYTHON'
import sys, zlib
name, size, depth, native_path, rgb_path = sys.argv[1:]
width, height = (int(v) for v in size.split(","))
pixels = width * height
native = open(native_path, "rb").read()
rgb = open(rgb_path, "rb").read()
native_size = pixels * (3 if depth == "24" else 2)
for k in range(len(native) // native_size):
    a = native[k * native_size:(k + 1) * native_size]
    b = rgb[k * pixels * 3:(k + 1) * pixels * 3]
    print(f"{name}\t{k + 1}\t{zlib.crc32(a):08x}\t{zlib.crc32(b):08x}")
PYTHON
done
