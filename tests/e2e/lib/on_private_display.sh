#!/usr/bin/env bash
# Runs a command on a display of its own: an Xvfb server that picks a free
# display number itself and reports it (-displayfd), so suites started at the
# same moment never try the same number. The server ends with the command.
#   tests/e2e/lib/on_private_display.sh command [args...]
set -uo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-display-XXXXXX")
server=
# The server and the folder go however this ends (a suite's time limit sends
# SIGTERM).
cleanup() {
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
mkfifo "$work/number"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/number" 2>"$work/xvfb.log" &
server=$!
# The number, or nothing when the server ended first (its pipe then closes).
read -r number <"$work/number" || true
if [[ ! $number =~ ^[0-9]+$ ]]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
rc=0
DISPLAY=:$number "$@" || rc=$?
exit $rc
