#!/usr/bin/env bash
# The manual page renders without a single warning and names every effect and every key (and
# warns of FLASHING's flashing light).
#   package_manual_test.sh PAGE     (exit 77: groff is not installed, the test is skipped)
set -euo pipefail
page=$1
command -v groff >/dev/null || { echo "SKIP: groff is not installed"; exit 77; }

warnings=$(groff -man -Tutf8 -ww "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "FAIL: groff warns:"$'\n'"$warnings" >&2
  exit 1
fi
text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
missing=()
for word in FULLSCREEN PIXELLATE PIXELLATED FLOATER GHOSTLY NEGATIVE FLASHING INTV \
  Space Up Down Esc --out --gif --frames --keys --adapter --delay --help --version NO_COLOR \
  203 100 128 photosensitive; do
  grep -qw -- "$word" <<<"$text" || missing+=("$word")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "FAIL: the page does not name: ${missing[*]}" >&2
  exit 1
fi
echo "ok"
