#!/usr/bin/env bash
# What the README shows from the source tree: the sample GIF lasts 2.00 s a pass, as the program
# makes it today, and quelmo-render's manual page opens with man -l.
#   doc_test.sh SOURCE_DIR       (exit 77: ImageMagick or man is not installed, the test is skipped)
set -euo pipefail
source_dir=$1
for tool in /usr/bin/identify man; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# GIF delays are in hundredths of a second; the loading screen is not in the picture.
hundredths=$(/usr/bin/identify -format '%T\n' "$source_dir/doc/quelmo-sample.gif" | awk '{ s += $1 } END { print s }')
[ "$hundredths" = 200 ] || fail "doc/quelmo-sample.gif lasts $hundredths hundredths of a second, not 200"

# From another folder, as a reader would type it with the path to the page.
page=$(cd / && MANWIDTH=80 man -l "$source_dir/doc/quelmo-render.1" 2>&1) || fail "man -l: $page"
grep -q -- '--decoded' <<<"$page" || fail "man -l doc/quelmo-render.1 does not show the page: $page"
# Each program's page leads to the other's.
see_also=$(sed -n '/^SEE ALSO/,/^[A-Z]/p' <<<"$page")
for name in 'quelmo(1)' 'quelmo-render(1)'; do
  grep -qF "$name" <<<"$see_also" || fail "the page's SEE ALSO does not name $name: $see_also"
done
echo "ok"
