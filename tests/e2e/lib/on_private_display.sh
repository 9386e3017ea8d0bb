#!/usr/bin/env bash
# Runs a command on a display of its own: an Xvfb server that picks a free
# display number itself and reports it (-displayfd), so suites started at the
# same moment never try the same number. The server ends with the command.
# It never resets: by default a server resets when its last client leaves,
# and a client connecting just then (a window manager started while the
# suite's short-lived xprop or xdotool calls come and go, an app started right
# after another closed) loses its connection half-way through its start.
#   tests/e2e/lib/on_private_display.sh command [args...]
set -uo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/vantorel-display-XXXXXX")
server=
command=
# The command, the server and the folder go however this ends (a suite's time
# limit sends SIGTERM).
cleanup() {
  local pid
  for pid in $command $server; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
mkfifo "$work/number"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/number" 2>"$work/xvfb.log" &
server=$!
# The number, or nothing when the server ended first (its pipe then closes).
read -r number <"$work/number" || true
if [[ ! $number =~ ^[0-9]+$ ]]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
# In the background and waited for, so that a signal to this script is
# handled at once rather than after the command ends on its own.
DISPLAY=:$number "$@" <&0 &
command=$!
wait "$command"
rc=$?
command=
exit $rc
