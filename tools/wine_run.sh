#!/usr/bin/env bash
# Runs a Windows program under Wine: ./wine_run.sh program.exe [args...]
# The Wine prefix is $VANTOREL_WINEPREFIX (the test command gives each run a
# fresh temporary one), else "wine-prefix" next to the program. It is made on
# first use, once, even when several programs start at the same time.
set -euo pipefail
program=$1
shift
export WINEPREFIX=${VANTOREL_WINEPREFIX:-$(cd "$(dirname "$program")" && pwd)/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers, no menu entries or file types for the desktop.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}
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
exec "$WINE" "$program" "$@"
