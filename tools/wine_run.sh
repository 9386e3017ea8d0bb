#!/usr/bin/env bash
# Runs a Windows program under Wine: ./wine_run.sh program.exe [args...]
# The Wine prefix is $VANTOREL_WINEPREFIX (the test command gives each run a
# fresh temporary one), else "wine-prefix" next to the program. It is made on
# first use, once, even when several programs start at the same time;
# ./wine_run.sh --make-prefix only makes $VANTOREL_WINEPREFIX, so that the
# time it takes counts against no test.
set -euo pipefail
program=$1
shift
export WINEPREFIX=${VANTOREL_WINEPREFIX:-$(cd "$(dirname "$program")" && pwd)/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers, no menu entries or file types for the desktop,
# and no debugger: a program that crashes ends at once with its exception
# instead of waiting in a debugger that no one drives.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe,winedbg.exe=}
# Wine keeps its recycle bin in $XDG_DATA_HOME/Trash: inside the prefix, so
# the tests never touch the user's own trash.
# (It must exist: without it the shell deletes for good.)
export XDG_DATA_HOME=$WINEPREFIX/xdg-data
mkdir -p "$XDG_DATA_HOME"
# Never a display: nothing the tests run may wait for a window.
unset DISPLAY WAYLAND_DISPLAY
WINE=${WINE:-wine}
if [[ ! -f $WINEPREFIX/.vantorel-ready ]]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [[ ! -f $WINEPREFIX/.vantorel-ready ]]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.vantorel-ready"
  fi
  exec 9>&-
fi
[[ $program == --make-prefix ]] && exit 0

# The program's output goes to a file of its own, printed when it ends. The
# first program that starts in a prefix also starts Wine's own background
# processes, which inherit its output: writing straight to the caller's pipe,
# they would hold it open long after the program has ended, and a test runner
# that reads the pipe to its end would wait for them.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
output=$work/output
# A test program (run with --gtest_filter) writes the report of its tests as
# it finishes them: a program that has finished and still does not exit is
# ended a short while later, and the report gives the outcome.
report=$work/report.xml
test_run=0
for arg in "$@"; do [[ $arg == --gtest_filter=* ]] && test_run=1; done
if ((test_run)); then
  # Wine maps the Unix root to drive Z:.
  export GTEST_OUTPUT="xml:Z:$report"
fi
"$WINE" "$program" "$@" </dev/null >"$output" 2>&1 &
pid=$!
running() { kill -0 "$pid" 2>/dev/null; }
complete() { ((test_run)) && [[ -f $report ]] && grep -q '</testsuites>' "$report"; }
while running && ! complete; do sleep 0.2; done
# Finished: the program has only to exit.
for ((i = 0; i < 150; i++)); do
  running || break
  sleep 0.2
done
if running; then
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  cat "$output"
  echo "wine_run: the program finished its tests but did not exit within 30 s; ended it" >&2
  # The outcome is the report's: its line of totals counts failures and errors.
  totals=$(grep -m1 '<testsuites ' "$report")
  [[ $totals =~ failures=\"0\" && $totals =~ errors=\"0\" ]] && exit 0
  exit 1
fi
rc=0
wait "$pid" || rc=$?
cat "$output"
exit $rc
