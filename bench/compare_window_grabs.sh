#!/bin/bash
# Whether two builds of the player show the same pixels: each plays the same files with the same
# effects at a frame delay of 1500 ms in one Xvfb (1280 x 1024, openbox), the whole screen is
# grabbed every 0.4 s for 6 s, and the pictures of each run are compared: every picture one build
# showed in two grabs or more (a frame stays 1.5 s; one grab alone may be a passing state, the
# window being mapped, caught by chance) must be one the other showed in some grab.
#
#   bench/compare_window_grabs.sh [-e EFFECTS] [-g WIDTHxHEIGHT[xDEPTH]] QUELMO_A QUELMO_B FILE...
#
# EFFECTS: a comma-separated list of plain (none), intv, floater, pixellate, negative, fullscreen
# (default all). WIDTHxHEIGHT: the Xvfb screen's size (default 1280x1024; 1920x1080 shows tall
# pixels in full screen between bars at the sides), optionally xDEPTH (default 24; 16 gives the
# window pixels of another layout).
# Prints one line a file and effect: the distinct pictures of each and "same" or "DIFFERENT".
# Exits 1 when any differ.
set -euo pipefail
effects="plain,intv,floater,pixellate,negative,fullscreen"
geometry=1280x1024
while getopts "e:g:" option; do
  case "$option" in
    e) effects=$OPTARG ;;
    g) geometry=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 3 ] || { echo "usage: $0 [-e EFFECTS] [-g WIDTHxHEIGHT[xDEPTH]] QUELMO_A QUELMO_B FILE..." >&2; exit 2; }
first=$(realpath "$1")
second=$(realpath "$2")
shift 2
for tool in Xvfb openbox xdotool import; do
  command -v "$tool" >/dev/null || { echo "$0: needs $tool" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

display=":$((90 + RANDOM % 100))"
case $geometry in *x*x*) ;; *) geometry=${geometry}x24 ;; esac
Xvfb "$display" -screen 0 "$geometry" -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
unset SDL_VIDEODRIVER
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The distinct pictures of one run, one hash of the screen's pixels a line.
grabs() {
  local out=$1
  shift
  "$@" </dev/null >/dev/null 2>&1 &
  local pid=$!
  pids+=("$pid")
  timeout 20 xdotool search --sync --onlyvisible --pid "$pid" >/dev/null 2>&1 || true
  for _ in $(seq 15); do
    import -silent -window root rgb:- | md5sum | cut -d' ' -f1 >>"$out.all"
    sleep 0.4
  done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  sort -u "$out.all" >"$out.any"
  sort "$out.all" | uniq -c | awk '$1 >= 2 { print $2 }' >"$out"
}

status=0
for file in "$@"; do
  for effect in ${effects//,/ }; do
    [ "$effect" = plain ] && effect=""
    grabs "$work/a" "$first" --no-config --delay=1500 "$file" $effect
    grabs "$work/b" "$second" --no-config --delay=1500 "$file" $effect
    # Every picture one showed the other showed too.
    onlyA=$(comm -23 "$work/a" "$work/b.any" | wc -l)
    onlyB=$(comm -23 "$work/b" "$work/a.any" | wc -l)
    verdict=same
    if [ "$onlyA" -gt 0 ] || [ "$onlyB" -gt 0 ]; then verdict=DIFFERENT; status=1; fi
    printf '%-40s %-10s %2d and %2d pictures, %d and %d of them not in the other: %s\n' \
      "$(basename "$file")" "${effect:-plain}" "$(wc -l <"$work/a")" "$(wc -l <"$work/b")" \
      "$onlyA" "$onlyB" "$verdict"
    rm -f "$work"/a* "$work"/b*
  done
done
exit $status
