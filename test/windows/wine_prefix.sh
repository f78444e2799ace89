#!/bin/sh
# Prepares and tears down the Wine prefix that the cross-built tests run in.
#
#   wine_prefix.sh start WINE [OWNER]   starts a persistent wineserver for
#                                       $WINEPREFIX and creates the prefix
#   wine_prefix.sh stop [OWNER]         stops the server OWNER started
#
# A persistent server spares every test the wait for a server to time out,
# and the first run pays for the prefix (a few seconds, about 700 MB) once.
# The server's standard streams go to /dev/null: a daemon holding CTest's
# pipe would keep the run waiting until the server exits. Only the OWNER
# (default "ctest") that started the server stops it, so a server started
# around the whole suite (CI does) outlives the suite's own start and stop.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
WINESERVER=${WINESERVER:-wineserver}

case "${1:-}" in
start)
  wine=${2:?the Wine loader to warm the prefix with}
  marker="$WINEPREFIX/.wineserver-started-by-${3:-ctest}"
  mkdir -p "$WINEPREFIX"
  # Fails when a server already runs for this prefix: that one is used.
  if "$WINESERVER" -p </dev/null >/dev/null 2>&1; then
    : >"$marker"
  fi
  if ! "$wine" cmd /c exit </dev/null >/dev/null 2>&1; then
    echo "wine could not run a program in $WINEPREFIX; rerun with" \
      "WINEDEBUG=-all,err+module to see why" >&2
    exit 1
  fi
  echo "wine prefix ready: $WINEPREFIX"
  ;;
stop)
  marker="$WINEPREFIX/.wineserver-started-by-${2:-ctest}"
  if [ -e "$marker" ]; then
    rm -f "$marker"
    "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
    echo "wineserver stopped"
  fi
  ;;
*)
  echo "usage: $0 start WINE [OWNER] | stop [OWNER]" >&2
  exit 2
  ;;
esac
