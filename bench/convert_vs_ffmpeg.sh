#!/usr/bin/env bash
# quelmo-render's conversions measured side by side with ffmpeg, in one run, on a folder of 100
# small FLCs made by the project's encoder (bench/make_unit_flics): processor time per decoded
# frame, the whole folder to GIFs (wall time, all cores), and the GIFs' sizes (each checked to
# show the same pictures as ffmpeg's). Needs ffmpeg, python3 and /usr/bin/time.
#
#   bench/convert_vs_ffmpeg.sh [BUILD_DIR]     (build/default by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
render="$build/quelmo-render"
maker="$build/bench/make_unit_flics"
for tool in ffmpeg python3 /usr/bin/time "$render" "$maker"; do
  command -v "$tool" >/dev/null || { echo "convert_vs_ffmpeg: $tool is needed" >&2; exit 1; }
done
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$maker" "$work/units" 100
files=("$work"/units/*.flc)
frames=0
for f in "${files[@]}"; do
  frames=$((frames + $(od -An -tu2 -j6 -N2 "$f")))
done

# Seconds of processor time (user + system) and of wall time that /usr/bin/time -v reports.
cpu_of() { awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {printf "%.3f", u + s}' "$1"; }
wall_of() {
  awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); w = 0;
    for (i = 1; i <= n; i++) w = w * 60 + p[i]; printf "%.3f", w}' "$1"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }

echo "100 FLCs, 60 x 60 to 160 x 160, $frames frames in all; $cores cores"
echo

# 1. Processor time per frame. A whole run per file, as a user runs it (start-up included), and
# the cost of one more frame: a long run (the file decoded 200 times over) less a short one.
/usr/bin/time -v "$render" --decoded -q -j 1 "$work/units" 2>"$work/t.ours" >/dev/null
/usr/bin/time -v sh -c 'for f; do ffmpeg -v error -i "$f" -f null - || exit 1; done' sh \
  "${files[@]}" 2>"$work/t.ff" >/dev/null
ours_run=$(awk -v c="$(cpu_of "$work/t.ours")" -v n="$frames" 'BEGIN {printf "%.1f", c * 1e6 / n}')
ff_run=$(awk -v c="$(cpu_of "$work/t.ff")" -v n="$frames" 'BEGIN {printf "%.1f", c * 1e6 / n}')

loops=200
sample=("${files[@]:0:10}")
ours_more=0 ff_more=0 extra=0
for f in "${sample[@]}"; do
  n=$(($(od -An -tu2 -j6 -N2 "$f")))
  /usr/bin/time -v "$render" --decoded -q --frames "$n" "$f" 2>"$work/s" >/dev/null
  /usr/bin/time -v "$render" --decoded -q --frames $((n * loops)) "$f" 2>"$work/l" >/dev/null
  ours_more=$(awk -v a="$ours_more" -v l="$(cpu_of "$work/l")" -v s="$(cpu_of "$work/s")" \
    'BEGIN {print a + l - s}')
  # ffmpeg plays the ring frame too: n + 1 frames a loop.
  /usr/bin/time -v ffmpeg -v error -i "$f" -f null - 2>"$work/s" >/dev/null
  /usr/bin/time -v ffmpeg -v error -stream_loop $((loops - 1)) -i "$f" -f null - \
    2>"$work/l" >/dev/null
  ff_more=$(awk -v a="$ff_more" -v l="$(cpu_of "$work/l")" -v s="$(cpu_of "$work/s")" \
    -v k="$n" 'BEGIN {print a + (l - s) * k / (k + 1)}')
  extra=$((extra + n * (loops - 1)))
done
ours_frame=$(awk -v c="$ours_more" -v n="$extra" 'BEGIN {printf "%.2f", c * 1e6 / n}')
ff_frame=$(awk -v c="$ff_more" -v n="$extra" 'BEGIN {printf "%.2f", c * 1e6 / n}')
printf '%-44s %10s %10s %7s\n' "" quelmo ffmpeg ratio
printf '%-44s %10s %10s %7s\n' "decode, processor us per frame (whole runs)" "$ours_run" \
  "$ff_run" "$(ratio "$ours_run" "$ff_run")"
printf '%-44s %10s %10s %7s\n' "decode, processor us per frame (one more)" "$ours_frame" \
  "$ff_frame" "$(ratio "$ours_frame" "$ff_frame")"

# 2. The folder to GIFs on every core: one run of quelmo-render, ffmpeg once per file.
/usr/bin/time -v "$render" --decoded -q --gif --out "$work/ours" "$work/units" 2>"$work/t.ours"
mkdir -p "$work/ff"
/usr/bin/time -v sh -c 'printf "%s\0" "$@" | xargs -0 -P "'"$cores"'" -I{} sh -c \
  '"'"'ffmpeg -v error -y -i "$1" "$2/$(basename "$1" .flc).gif"'"'"' sh {} "'"$work/ff"'"' sh \
  "${files[@]}" 2>"$work/t.ff"
ours_wall=$(wall_of "$work/t.ours")
ff_wall=$(wall_of "$work/t.ff")
printf '%-44s %10s %10s %7s\n' "100 files to GIFs, wall seconds ($cores cores)" "$ours_wall" \
  "$ff_wall" "$(ratio "$ours_wall" "$ff_wall")"

# 3. The GIFs' sizes, and whether each shows the file's pictures as ffmpeg decodes the FLC (the
# ring frame and repeated pictures aside: quelmo-render leaves the ring out and lengthens the
# picture before a repeat).
python3 - "$work/units" "$work/ours" "$work/ff" <<'EOF'
import hashlib, os, subprocess, sys
units, ours_dir, ff_dir = sys.argv[1], sys.argv[2], sys.argv[3]

def pictures(path):
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=width,height",
                            "-of", "csv=p=0", path], capture_output=True, text=True).stdout
    width, height = map(int, probe.strip().split(",")[:2])
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True).stdout
    size = width * height * 3
    seen = []
    for k in range(len(raw) // size):
        digest = hashlib.md5(raw[k * size:(k + 1) * size]).hexdigest()
        if not seen or seen[-1] != digest:
            seen.append(digest)
    if len(seen) > 1 and seen[-1] == seen[0]:
        seen.pop()  # the ring frame, or the loop's way back
    return seen

ours_total = ff_total = 0
worst = 0.0
ours_exact = ff_exact = 0
for name in sorted(os.listdir(ff_dir)):
    ours, ff = os.path.join(ours_dir, name), os.path.join(ff_dir, name)
    ours_total += os.path.getsize(ours)
    ff_total += os.path.getsize(ff)
    worst = max(worst, os.path.getsize(ours) / os.path.getsize(ff))
    reference = pictures(os.path.join(units, name[:-4] + ".flc"))
    ours_exact += pictures(ours) == reference
    ff_exact += pictures(ff) == reference
print("%-44s %10d %10d %7.2f" % ("GIF bytes, all 100", ours_total, ff_total,
                                  ours_total / ff_total))
print("%-44s %10s %10s %7.2f" % ("GIF bytes, largest ratio of one file", "", "", worst))
print("%-44s %10d %10d" % ("GIFs showing the FLC's pictures exactly", ours_exact, ff_exact))
EOF
