#!/usr/bin/env bash
# quelmo-render --encode measured on the shared sample files, in one run:
#   1. each file re-encoded: its size against the original's, and ffmpeg's RGB pictures of both
#      (the same, for every file ffmpeg decodes);
#   2. processor time (user + system) of the re-encoding against ffmpeg decoding the same file
#      to RGB, side by side;
#   Pillow's frames of both too, where Debian's python3-pil is installed;
#   3. with GIMP (Debian's gimp) and the shared gimp-flc tool: each file's pictures as PNG frames
#      (quelmo-render --decoded) written as a FLIC by GIMP and by --encode.
# Needs ffmpeg, python3 and /usr/bin/time; part 3 is left out without gimp.
#
#   bench/encode_measure.sh [BUILD_DIR] [SAMPLES_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
samples=${2:-../shared/flic-samples}
render="$build/quelmo-render"
gimp_flc="$(dirname "$samples")/tools/gimp-flc"
for tool in ffmpeg python3 /usr/bin/time "$render"; do
  command -v "$tool" >/dev/null || { echo "encode_measure: $tool is needed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpu() { awk '{printf "%.3f", $1 + $2}' "$1"; }
rgb() { ffmpeg -v error -i "$1" -f rawvideo -pix_fmt rgb24 - 2>/dev/null | md5sum | cut -c1-32; }

echo "1-2. Re-encoding (sizes in bytes, processor seconds)"
printf '%-40s %9s %9s %6s %7s %7s %5s %s\n' file original ours ratio encode ffmpeg x pictures
total_in=0
total_out=0
for f in "$samples"/*; do
  case "${f,,}" in *.fli | *.flc) ;; *) continue ;; esac
  name=$(basename "$f")
  out="$work/$name"
  /usr/bin/time -f "%U %S" -o "$work/t.ours" "$render" --encode -q "$out" "$f" 2>/dev/null || {
    printf '%-40s %9s (refused: %s)\n' "$name" "$(stat -c %s "$f")" \
      "$("$render" --encode -q "$out" "$f" 2>&1 | head -1)"
    continue
  }
  /usr/bin/time -f "%U %S" -o "$work/t.ffmpeg" \
    ffmpeg -v error -i "$f" -f rawvideo -pix_fmt rgb24 -y /dev/null 2>/dev/null || true
  before=$(stat -c %s "$f")
  after=$(stat -c %s "$out")
  total_in=$((total_in + before))
  total_out=$((total_out + after))
  a=$(rgb "$f")
  b=$(rgb "$out")
  same="same"
  [ "$a" = "$b" ] || same="DIFFERENT"
  [ "$a" = "d41d8cd98f00b204e9800998ecf8427e" ] && same="(ffmpeg decodes none of the original)"
  t_ours=$(cpu "$work/t.ours")
  t_ffmpeg=$(cpu "$work/t.ffmpeg")
  printf '%-40s %9d %9d %6.3f %7s %7s %5.2f %s\n' "$name" "$before" "$after" \
    "$(awk -v a="$after" -v b="$before" 'BEGIN {print a / b}')" "$t_ours" "$t_ffmpeg" \
    "$(awk -v a="$t_ours" -v b="$t_ffmpeg" 'BEGIN {print (b > 0 ? a / b : 0)}')" "$same"
done
printf '%-40s %9d %9d %6.3f\n' "all" "$total_in" "$total_out" \
  "$(awk -v a="$total_out" -v b="$total_in" 'BEGIN {print a / b}')"

# Pillow, where Debian's python3-pil is installed: the re-encoded files' RGB frames against the
# originals' (for the originals Pillow reads).
if /usr/bin/python3 -c "import PIL" 2>/dev/null; then
  echo
  echo "Pillow: frames of the original and of the re-encoded file"
  pairs=()
  for f in "$samples"/*; do
    [ -f "$work/$(basename "$f")" ] && pairs+=("$f" "$work/$(basename "$f")")
  done
  /usr/bin/python3 - "${pairs[@]}" <<'PY'
import hashlib, sys
from PIL import Image
def frames(path):
    im, out = Image.open(path), []
    try:
        while True:
            out.append(hashlib.md5(im.convert("RGB").tobytes()).hexdigest())
            im.seek(im.tell() + 1)
    except EOFError:
        pass
    return out
for a, b in zip(sys.argv[1::2], sys.argv[2::2]):
    name = a.rsplit("/", 1)[-1]
    try:
        fa = frames(a)
    except Exception as e:
        print(f"{name:40s} (Pillow does not read the original: {e})")
        continue
    fb = frames(b)
    print(f"{name:40s} {len(fa):5d} frames {'same' if fa == fb else 'DIFFERENT'}")
PY
fi

if ! command -v gimp >/dev/null || [ ! -x "$gimp_flc" ]; then
  echo
  echo "3. left out: no gimp or no $gimp_flc"
  exit 0
fi
echo
echo "3. From the same PNG frames: GIMP's FLIC export and --encode (bytes)"
printf '%-40s %7s %9s %9s %6s\n' file frames gimp ours ratio
gimp_total=0
ours_total=0
for f in "$samples"/*; do
  case "${f,,}" in *.fli | *.flc) ;; *) continue ;; esac
  name=$(basename "$f")
  frames="$work/frames-$name"
  "$render" --decoded -q --out "$frames" "$f" 2>/dev/null || continue
  count=$(ls "$frames" | wc -l)
  "$gimp_flc" "$frames" "$work/gimp-$name.flc" >/dev/null 2>&1 || { echo "$name: gimp failed"; continue; }
  "$render" --encode -q "$work/ours-$name.flc" "$frames"
  g=$(stat -c %s "$work/gimp-$name.flc")
  o=$(stat -c %s "$work/ours-$name.flc")
  gimp_total=$((gimp_total + g))
  ours_total=$((ours_total + o))
  printf '%-40s %7d %9d %9d %6.3f\n' "$name" "$count" "$g" "$o" "$(awk -v a="$o" -v b="$g" 'BEGIN {print a / b}')"
done
printf '%-40s %7s %9d %9d %6.3f\n' "all" "" "$gimp_total" "$ours_total" \
  "$(awk -v a="$ours_total" -v b="$gimp_total" 'BEGIN {print a / b}')"
