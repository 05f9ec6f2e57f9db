#!/bin/sh
# Start-up to a usable state with a 100,000-record dated catalog, its
# shadow catalog and a warm thumbnail cache (bench_startup, each start-up
# a process of its own, under xvfb-run when there is no display) against
# sqlite3 opening a file of the same rows and counting them (a floor),
# then opening it and grouping subjects, owners, keywords and
# year/month/subject as the selectors and the timeline do.
# The launch of the program itself, reopening that catalog (window mapped,
# Ctrl-Q, ended: bench/launch_once.sh), beside the least wx program
# showing an empty frame of the same size (bench/launch_floor.cpp), both
# on the one display the whole script runs on.
# Usage: bench/compare_startup.sh [build-dir]
set -eu
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/peerlib.sh"
. "$HERE/datedrows.sh"
need sqlite3 hyperfine xvfb-run xdotool g++ wx-config
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$@"
fi
need_bench startup
[ -x "$BUILD/brevantoria" ] || { echo "missing $BUILD/brevantoria: build it first" >&2; exit 1; }
g++ -O2 -std=c++17 "$HERE/launch_floor.cpp" -o "$BUILD/launch_floor" $(wx-config --cxxflags --libs core,base)
export BV_LAUNCH_SCRIPT="$HERE/launch_once.sh"
ours startup
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
dated_rows "$W"
peer_sh "sqlite3 open and count 100000 dated rows" "sqlite3 -batch $W/dated.db < $W/count.sql"
peer_sh "sqlite3 open and group 100000 dated rows" "sqlite3 -batch $W/dated.db < $W/group.sql"
mkdir -p "$W/floorhome"
peer_sh "least wx program: empty 900x600 frame, mapped and Ctrl-Q" \
    "HOME=$W/floorhome sh $BV_LAUNCH_SCRIPT $BUILD/launch_floor"
run_pairs
