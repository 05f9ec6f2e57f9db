#!/bin/sh
# Builds everything and starts the program; it needs a display.
set -e
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'MSG'
run-app: there is no display (DISPLAY is not set). Start it from a desktop
session, or over ssh with X forwarding (ssh -X), or on a virtual display:
    xvfb-run -a ./scripts/run-app.sh
(the virtual display shows nothing; take a screenshot with
 "import -window root shot.png" from inside it).
MSG
    exit 1
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
exec ./build/brevantoria
