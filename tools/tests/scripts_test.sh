#!/usr/bin/env bash
# The scripts' quiet running and their account of skipped tests, on a small ctest project of the
# test's own: a GoogleTest-style skip, a script's skip (exit 77), tests that pass and fail.
#   scripts_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
# shellcheck source=scripts/quiet.sh
source "$source_dir/scripts/quiet.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/quelmo-scripts-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# quietly: the command's status and whole output in the log, nothing on a non-terminal.
status=0
shown=$(quietly "Counting" "$work/logs/count.log" sh -c 'echo "[ 50%] half"; echo out; exit 3') ||
  status=$?
[ "$status" -eq 3 ] || fail "quietly returned $status, not the command's 3"
[ -z "$shown" ] || fail "quietly printed to a non-terminal: $shown"
[ "$(cat "$work/logs/count.log")" = $'[ 50%] half\nout' ] || fail "the log: $(cat "$work/logs/count.log")"
quietly "Passing" "$work/pass.log" true || fail "quietly failed a command that passed"

# skip_reasons and skip_note over a real ctest run.
mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
function(skipping name text)
  add_test(NAME ${name} COMMAND sh -c "echo 'x_test.cpp:3: Skipped'; echo '${text}'; echo '[  SKIPPED ] ${name}'")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()
skipping(Samples.One "shared samples not present: one.fli")
skipping(Samples.Two "no sample folder at /nowhere/shared")
skipping(Window.Keys "xdotool is not installed")
add_test(NAME package COMMAND sh -c "echo 'SKIP: lintian is not installed'; exit 77")
set_tests_properties(package PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME passes COMMAND sh -c "echo 'shared samples: none skipped here'")
CMAKE
cmake -S "$work/project" -B "$work/build" >/dev/null
ctest --test-dir "$work/build" -j 3 >"$work/console" 2>&1 || true
testlog="$work/build/Testing/Temporary/LastTest.log"

note=$(skip_note "$(skip_reasons "$work/console" "$testlog" /nowhere/shared)")
expected="4 skipped: 2 the shared samples are not beside the clone (/nowhere/shared); 1 xdotool is not installed; 1 lintian is not installed"
# The order of reasons of one count is not fixed: compare them as sets.
sorted() { tr ';' '\n' <<<"${1#*: }" | sed 's/^ //' | sort; }
[ "${note%%:*}" = "4 skipped" ] && [ "$(sorted "$note")" = "$(sorted "$expected")" ] ||
  fail "with the samples missing: $note"

# With the shared samples there, each test's own reason is kept.
mkdir -p "$work/shared"
note=$(skip_note "$(skip_reasons "$work/console" "$testlog" "$work/shared")")
grep -q "1 shared samples not present: one.fli" <<<"$note" || fail "with the samples there: $note"

# One reason alone is given without its count; no skip, no note.
grep -v -E 'Window.Keys|package|Samples.Two' "$work/console" >"$work/console-one"
note=$(skip_note "$(skip_reasons "$work/console-one" "$testlog" /nowhere/shared)")
[ "$note" = "1 skipped: the shared samples are not beside the clone (/nowhere/shared)" ] ||
  fail "one reason: $note"
grep -v Skipped "$work/console" >"$work/console-none"
note=$(skip_note "$(skip_reasons "$work/console-none" "$testlog" /nowhere/shared)")
[ -z "$note" ] || fail "no skip: $note"
echo "ok"
