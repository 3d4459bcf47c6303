#!/usr/bin/env bash
# Builds the Debian package from a build tree, unpacks it into a temporary root the way dpkg
# would install it, and runs the programs it holds from there.
#   package_test.sh BUILD_DIR       (exit 77: a tool is missing, the test is skipped)
set -euo pipefail
build=$1

for tool in cpack dpkg-deb dpkg-shlibdeps readelf lintian desktop-file-validate \
  update-desktop-database update-mime-database gio; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quelmo-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack could not build the package"
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# The control fields, with the libraries the programs are linked against.
[ "$(dpkg-deb -f "$deb" Package)" = quelmo ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for library in libsdl2-2.0-0 libstdc++6; do
  grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library"
done

# Exactly these files: the programs, the manual page (compressed, with quelmo-render's name as a
# link to it), the copyright and changelog, the file managers' entry and media type, the samples.
root="$work/root"
dpkg-deb -x "$deb" "$root"
expected="f ./usr/bin/quelmo
f ./usr/bin/quelmo-render
f ./usr/share/applications/quelmo.desktop
f ./usr/share/doc/quelmo/changelog.gz
f ./usr/share/doc/quelmo/copyright
l ./usr/share/man/man1/quelmo-render.1.gz -> quelmo.1.gz
f ./usr/share/man/man1/quelmo.1.gz
f ./usr/share/mime/packages/quelmo.xml
f ./usr/share/quelmo/quelmo.flc
f ./usr/share/quelmo/quelmo.fli"
actual=$(cd "$root" && find . -type f -printf 'f %p\n' -o -type l -printf 'l %p -> %l\n' | sort -k2)
[ "$actual" = "$expected" ] || fail "installed files differ:"$'\n'"$actual"
for program in quelmo quelmo-render; do
  [ -x "$root/usr/bin/$program" ] || fail "$program is not executable"
  # No run path into the build tree: the programs find their libraries where Debian puts them.
  if readelf -d "$root/usr/bin/$program" | grep -Eq 'RPATH|RUNPATH'; then
    fail "$program keeps a run path"
  fi
done

# The installed renderer plays the installed sample.
sample="$root/usr/share/quelmo/quelmo.flc"
"$root/usr/bin/quelmo-render" --out "$work/shots" --gif "$work/anim.gif" --frames 3 "$sample" \
  >"$work/lines" || fail "quelmo-render ended with $?"
# The program's own messages come first, then a line per capture.
grep -q '^Flic Opened$' "$work/lines" || fail "no \"Flic Opened\": $(cat "$work/lines")"
[ "$(grep -Ec '^[0-9]+ [02] [0-9]+ [0-9]+ [0-9]+$' "$work/lines")" -eq 3 ] ||
  fail "expected 3 capture lines, got: $(cat "$work/lines")"
for n in 0001 0002 0003; do
  [ "$(head -c 8 "$work/shots/screen-$n.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "screen-$n.png is not a PNG picture"
done

[ "$(head -c 6 "$work/anim.gif")" = GIF89a ] || fail "anim.gif is not an animated GIF"

# The installed player starts: without arguments it shows its usage screen and ends with 2, the
# code of a wrong command line.
status=0
SDL_VIDEODRIVER=offscreen "$root/usr/bin/quelmo" </dev/null >"$work/usage" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "quelmo without arguments ended with $status"
grep -q "QUELMO" "$work/usage" || fail "no usage screen: $(cat "$work/usage")"

# man quelmo-render finds its page (the one it shares with quelmo).
if command -v man >/dev/null; then
  MANPATH="$root/usr/share/man" MANWIDTH=80 man quelmo-render 2>/dev/null | grep -q -- '--decoded' ||
    fail "man quelmo-render does not show the page"
fi

# Debian's own checks, pedantic notes and information included (the hardening flags, stripped
# sections): not one tag.
lintian -I --pedantic --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
if grep -Eq '^[EWIPX]: ' "$work/lintian"; then
  fail "lintian:"$'\n'"$(grep -E '^[EWIPX]: ' "$work/lintian")"
fi
desktop-file-validate "$root/usr/share/applications/quelmo.desktop" || fail "the desktop entry is not valid"

# A file manager, as GLib's sees it once dpkg's triggers have run: FLIC files are video/x-flic by
# name (shared-mime-info's own globs) and, without a known name, by content (the magic number the
# package adds); the type opens with the installed player.
update-mime-database "$root/usr/share/mime" >"$work/mime.log" 2>&1 || fail "$(cat "$work/mime.log")"
update-desktop-database "$root/usr/share/applications" >"$work/apps.log" 2>&1 || fail "$(cat "$work/apps.log")"
cp "$root/usr/share/quelmo/quelmo.flc" "$work/named.flc"
cp "$root/usr/share/quelmo/quelmo.flc" "$work/flc-without-extension"
cp "$root/usr/share/quelmo/quelmo.fli" "$work/fli-without-extension"
head -c 256 /dev/zero >"$work/zeros"
desktop() {
  env PATH="$root/usr/bin:$PATH" HOME="$work" XDG_CONFIG_HOME="$work/config" \
    XDG_DATA_HOME="$work/data" XDG_DATA_DIRS="$root/usr/share:/usr/share" "$@"
}
while read -r file type; do
  got=$(desktop gio info -a standard::content-type "$work/$file" | sed -n 's/.*content-type: //p')
  [ "$got" = "$type" ] || fail "$file is $got, not $type"
done <<'TYPES'
named.flc video/x-flic
flc-without-extension video/x-flic
fli-without-extension video/x-flic
zeros application/octet-stream
TYPES
# Offered under "Open with" (registered and recommended for the type); the package makes itself
# no one's default (it ships no mimeapps.list, see the file list above).
handlers=$(desktop gio mime video/x-flic 2>&1)
for list in "Registered applications" "Recommended applications"; do
  sed -n "/^$list:/,/^[^[:space:]]/p" <<<"$handlers" | grep -q "^[[:space:]]*quelmo.desktop$" ||
    fail "quelmo is not among the $list for FLIC files: $handlers"
done
echo "ok"
