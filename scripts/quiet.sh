# Sourced by the scripts: runs a long command quietly, its progress on one line.
#   quietly LABEL LOG COMMAND...   runs COMMAND with its whole output in LOG; on a terminal one
#                                  line "LABEL: PROGRESS" is rewritten in place (a build's
#                                  percentage or step, ctest's test count), and cleared at the
#                                  end. Returns COMMAND's exit status.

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
