#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: headless, quiet, in the project's own Wine
# prefix (never the user's ~/.wine). CMake uses it to list and run the Windows tests.
#   tools/en-wine.sh PROGRAM.exe [ARGUMENTS...]
# ONDIVOX_WINEPREFIX chooses another prefix.
set -euo pipefail

export WINEPREFIX="${ONDIVOX_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/ondivox-windows/wine}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installers, no desktop menu entries: nothing here needs them. No debugger
# either: a crashing program would start winedbg, which keeps ctest's pipe open and stalls it.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d}"
unset DISPLAY WAYLAND_DISPLAY

# The prefix is made once, and Wine's background services are started before the program,
# detached from its output: started by the first test, they would keep ctest's pipe open.
# The server then stays up a minute after the last program ends.
listo="$WINEPREFIX/.ondivox-listo"
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$listo" ]; then
    wine wineboot --init </dev/null >/dev/null 2>&1 9>&-
    wineserver -w </dev/null >/dev/null 2>&1 9>&- || true
    touch "$listo"
  fi
  # Exits with 2, doing nothing, when the server already runs.
  if wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"

# The program's output goes through a file: a Wine process it starts on demand (the desktop's
# explorer.exe, for one) inherits its output and outlives it, and would hold ctest's pipe open
# until it ends, long after the test. Readers that end with the program pass it on as it comes,
# so a test stopped for its time still shows what it said.
salida=$(mktemp)
errores=$(mktemp)
trap 'rm -f "$salida" "$errores"' EXIT
programa=""
lector=""
lector_errores=""
# Stopped from outside (a test's time is up): the program goes too, its last words passed on.
trap '[ -n "$programa" ] && kill "$programa" 2>/dev/null; wait $lector $lector_errores 2>/dev/null; exit 143' TERM INT
# Under load Wine now and then fails to start a program at all: it ends at once, with 1 and
# not a word. Such a start is made once more; one that wrote anything or ran a second is not.
for _ in 1 2; do
  estado=0
  inicio=$(date +%s%N)
  wine "$@" >"$salida" 2>"$errores" &
  programa=$!
  tail -s 0.05 -n +1 -f --pid="$programa" "$salida" &
  lector=$!
  tail -s 0.05 -n +1 -f --pid="$programa" "$errores" >&2 &
  lector_errores=$!
  wait "$programa" || estado=$?
  wait "$lector" "$lector_errores" || true
  if [ "$estado" -eq 0 ] || [ -s "$salida" ] || [ -s "$errores" ] ||
    [ $(($(date +%s%N) - inicio)) -gt 1000000000 ]; then
    break
  fi
  echo "wine terminó con $estado al instante y sin escribir nada: $*" >&2
done
exit "$estado"
