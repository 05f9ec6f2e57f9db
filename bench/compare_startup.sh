#!/bin/sh
# Start-up to a usable state with a 100,000-record dated catalog, its
# shadow catalog and a warm thumbnail cache (bench_startup, each start-up
# a process of its own, under xvfb-run when there is no display) against
# sqlite3 opening a file of the same rows and counting them (a floor),
# then opening it and grouping subjects, owners, keywords and
# year/month/subject as the selectors and the timeline do.
# Usage: bench/compare_startup.sh [build-dir]
set -eu
BUILD=${1:-build}
. "$(dirname "$0")/peerlib.sh"
. "$(dirname "$0")/datedrows.sh"
need sqlite3 hyperfine xvfb-run
need_bench startup
ours startup
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
dated_rows "$W"
peer_sh "sqlite3 open and count 100000 dated rows" "sqlite3 -batch $W/dated.db < $W/count.sql"
peer_sh "sqlite3 open and group 100000 dated rows" "sqlite3 -batch $W/dated.db < $W/group.sql"
run_pairs
