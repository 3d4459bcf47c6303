#!/usr/bin/env bash
# Decoding FLCs of 15, 16 and 24 bits a pixel, side by side with ffmpeg, on the files that
# tools/make_deep_flics writes with the project's writer (a 320 x 200 gradient in DTA_BRUN
# frames, a 640 x 480 scene in DTA_LC frames, a 64 x 48 sprite, 34 x 17 noise in DTA_COPY
# frames): processor time per frame of a whole run (start-up included) and of one frame more
# (a long run, the file decoded over and over, at least 5000 frames and 200 M pixels, less a
# short one). Both decode to the file's
# own pixel layout and write nothing (quelmo-render --decoded -q, ffmpeg -f null, one thread).
# Needs ffmpeg and bash.
#
#   bench/deep_decode_vs_ffmpeg.sh [BUILD_DIR]     (build/default by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
render="$build/quelmo-render"
maker="$build/tools/make_deep_flics"
for tool in ffmpeg "$render" "$maker"; do
  command -v "$tool" >/dev/null || { echo "deep_decode_vs_ffmpeg: $tool is needed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$maker" "$work"

# Seconds of processor time (user + system, to the millisecond) of RUNS runs of a command, its
# output dropped.
cpu() {
  local runs=$1
  shift
  local TIMEFORMAT='%3U %3S'
  { time (for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1 || exit 1; done); } 2>&1 |
    awk '{printf "%.3f", $1 + $2}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
us_per() { awk -v c="$1" -v n="$2" 'BEGIN {printf "%.1f", c * 1e6 / n}'; }

printf '%-16s %6s | %-27s | %-27s\n' "" "" "whole run, us a frame" "one frame more, us"
printf '%-16s %6s | %8s %8s %9s | %8s %8s %9s\n' file frames quelmo ffmpeg ratio quelmo ffmpeg \
  ratio
ours_sum=0 ff_sum=0
for name in gradient scene sprite noise; do
  for depth in 15 16 24; do
    f="$work/${name}_$depth.flc"
    n=$(($(od -An -tu2 -j6 -N2 "$f")))
    pixels=$(($(od -An -tu2 -j8 -N2 "$f") * $(od -An -tu2 -j10 -N2 "$f")))
    # ffmpeg decodes the ring frame too: n + 1 frames a pass, as --keep-ring does here.
    passes=$((n + 1))
    loops=$(((5000 + passes - 1) / passes))
    by_pixels=$(((200000000 + passes * pixels - 1) / (passes * pixels)))
    [ "$by_pixels" -gt "$loops" ] && loops=$by_pixels
    # Whole runs ten times over, for the timer's millisecond.
    ours_short=$(cpu 10 "$render" --decoded -q -j 1 --keep-ring --frames "$passes" "$f")
    ours_long=$(cpu 1 "$render" --decoded -q -j 1 --keep-ring --frames $((passes * loops)) "$f")
    ff_short=$(cpu 10 ffmpeg -v error -threads 1 -i "$f" -f null -)
    ff_long=$(cpu 1 ffmpeg -v error -threads 1 -stream_loop $((loops - 1)) -i "$f" -f null -)
    extra=$((passes * (loops - 1)))
    ours_run=$(us_per "$ours_short" $((10 * passes)))
    ff_run=$(us_per "$ff_short" $((10 * passes)))
    ours_short=$(awk -v c="$ours_short" 'BEGIN {print c / 10}')
    ff_short=$(awk -v c="$ff_short" 'BEGIN {print c / 10}')
    ours_more=$(us_per "$(awk -v l="$ours_long" -v s="$ours_short" 'BEGIN {print l - s}')" "$extra")
    ff_more=$(us_per "$(awk -v l="$ff_long" -v s="$ff_short" 'BEGIN {print l - s}')" "$extra")
    ours_sum=$(awk -v a="$ours_sum" -v b="$ours_more" 'BEGIN {print a + b}')
    ff_sum=$(awk -v a="$ff_sum" -v b="$ff_more" 'BEGIN {print a + b}')
    printf '%-16s %6d | %8s %8s %9s | %8s %8s %9s\n' "${name}_$depth" "$passes" "$ours_run" \
      "$ff_run" "$(ratio "$ours_run" "$ff_run")" "$ours_more" "$ff_more" \
      "$(ratio "$ours_more" "$ff_more")"
  done
done
echo
echo "one frame more, all files: quelmo/ffmpeg $(ratio "$ours_sum" "$ff_sum") (goal: at most 0.33)"
