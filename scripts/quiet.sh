# shellcheck shell=bash
# Sourced by the scripts: runs a long command quietly, its progress on one line, and says why
# tests were skipped.
#   quietly LABEL LOG COMMAND...   runs COMMAND with its whole output in LOG; on a terminal one
#                                  line "LABEL: PROGRESS" is rewritten in place (a build's
#                                  percentage or step, ctest's test count), and cleared at the
#                                  end. Returns COMMAND's exit status.
#   skip_note "$(skip_reasons CTEST_OUTPUT LASTTEST_LOG SHARED_SAMPLES)"
#                                  "N skipped: REASON" for a ctest run, or nothing.

# Reads a build's or ctest's output and keeps only how far it got.
quiet_progress() {
  local label=$1 line shown=""
  while IFS= read -r line; do
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
      shown="${BASH_REMATCH[1]}%"
    elif [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
      shown="${BASH_REMATCH[1]}/${BASH_REMATCH[2]}"
    elif [[ $line =~ ^\ *([0-9]+)/([0-9]+)\ Test\ + ]]; then
      shown="${BASH_REMATCH[1]}/${BASH_REMATCH[2]}"
    else
      continue
    fi
    [ -t 1 ] && printf '\r%s: %s\033[K' "$label" "$shown"
  done
  [ -t 1 ] && printf '\r\033[K'
  return 0
}

quietly() {
  local label=$1 log=$2 status=0
  shift 2
  local -
  set -o pipefail
  mkdir -p "$(dirname "$log")"
  "$@" </dev/null 2>&1 | tee "$log" | quiet_progress "$label" || status=$?
  return "$status"
}

# The reasons the skipped tests of a ctest run gave, counted, most first: "COUNT REASON" lines.
# The names come from ctest's own lines, each test's output from LastTest.log: a GoogleTest
# skip's message follows its "Skipped" line, a script's follows "SKIP: ". Skips for want of the
# shared samples are one reason, whatever each test said.
skip_reasons() {
  local console=$1 testlog=$2 shared=$3 names
  names=$(sed -n -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*Skipped.*/\1/p' "$console")
  awk -v names="$names" -v shared="$shared" -v sharedMissing="$([ -d "$shared" ] && echo 0 || echo 1)" '
    BEGIN { n = split(names, list, "\n"); for (i = 1; i <= n; ++i) skipped[list[i]] = 1 }
    /^[0-9]+\/[0-9]+ Testing: / { name = $3; inOutput = 0; afterSkip = 0; reason = ""; next }
    /^Output:$/ { inOutput = 1; next }
    /^<end of output>$/ {
      if (name in skipped && !(name in seen)) {
        seen[name] = 1
        if (reason == "") reason = "no reason given"
        if (sharedMissing && (tolower(reason) ~ /sample/ || index(reason, shared) > 0))
          reason = "the shared samples are not beside the clone (" shared ")"
        count[reason]++
      }
      inOutput = 0; next
    }
    inOutput && reason == "" && afterSkip { reason = $0; afterSkip = 0; next }
    inOutput && /: Skipped$/ { afterSkip = 1; next }
    inOutput && reason == "" && /^SKIP: / { reason = substr($0, 7); next }
    END { for (r in count) print count[r] " " r }
  ' "$testlog" | sort -rn
}

# "N skipped: REASON" for a ctest run ("N skipped: COUNT REASON; COUNT REASON" for several), or
# nothing when none was skipped.
skip_note() {
  local reasons=$1 count=0 kinds=0 text="" n reason
  while read -r n reason; do
    [ -n "$n" ] || continue
    count=$((count + n))
    kinds=$((kinds + 1))
    text+="${text:+; }$n $reason"
  done <<<"$reasons"
  [ "$count" -gt 0 ] || return 0
  [ "$kinds" -eq 1 ] && text=${text#"$count "}
  echo "$count skipped: $text"
}
