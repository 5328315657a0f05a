#!/bin/sh
# Runs COMMAND... on an Xvfb of its own with Qt's X11 platform. Xvfb takes a
# free display number itself and writes it once it accepts connections, so
# tests started at the same moment cannot pick the same one.
#   owndisplay.sh COMMAND [ARG...]
set -eu
number=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$number" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -f "$number"' EXIT
for _ in $(seq 100); do
    [ -s "$number" ] && break
    sleep 0.1
done
[ -s "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$number")" QT_QPA_PLATFORM=xcb "$@"
